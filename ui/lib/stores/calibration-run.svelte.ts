// The application-wide record of the calibration run. The calibration page fills it; the
// shell only reads whether a run is busy (its health checks pause meanwhile).

export type CalibrationRunStatus = 'idle' | 'running' | 'done' | 'stopped' | 'failed';

class CalibrationRunStore {
  status = $state<CalibrationRunStatus>('idle');

  /** From the start of a run until its outcome is set. */
  get isBusy(): boolean {
    return this.status === 'running';
  }
}

export const calibrationRun = new CalibrationRunStore();
