import { errorOrNameText } from '$lib/utils/error-text';

/** A measurement or gross-error failure; its message is shown as the run's failure. */
export class InstrumentError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'InstrumentError';
  }
}

/** The operator stopped the run; a stop is not a failure. */
export class CalibrationAbortedError extends Error {
  constructor() {
    super('Calibration stopped by user');
    this.name = 'CalibrationAbortedError';
  }
}

export function throwIfStopped(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new CalibrationAbortedError();
}

/** A named step that failed; the original failure is its cause. */
export class CalibrationStepError extends Error {
  readonly step: string;

  constructor(step: string, cause: unknown) {
    super(`${step} failed: ${errorOrNameText(cause)}`, { cause });
    this.name = 'CalibrationStepError';
    this.step = step;
  }
}
