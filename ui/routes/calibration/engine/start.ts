import { DeviceClient, type OpenOptions, type SessionState } from '$lib/device';
import { calibrationRun, type CalibrationRunStore } from '$lib/stores/calibration-run.svelte';
import type { CalibrationResults } from '$lib/stores/calibration-results';
import { deviceStore, type DeviceStore } from '$lib/stores/devices.svelte';
import { sessionHolder, type SessionHolderStore } from '$lib/stores/session-holder.svelte';
import { systemClock, type Clock } from '$lib/utils/clock';
import { errorOrNameText } from '$lib/utils/error-text';
import { CalibrationAbortedError } from './errors';
import { acquireExclusiveSession } from './exclusive-session';
import { ENABLED_PHASES, type PhaseSwitches } from './phases-table';
import { withRetryOnce } from './retry-once';
import { runCalibration, type RunCallbacks } from './run';

export const SESSION_LABEL = 'interface calibration';

export type RunFunction = (
  unit: DeviceClient,
  switches: PhaseSwitches,
  callbacks: RunCallbacks,
  stopSignal: AbortSignal,
) => Promise<CalibrationResults>;

export interface StartPorts {
  /** The takeover dialog: may the run take the unit from `state`'s holder? */
  confirmTakeover(state: SessionState): Promise<boolean>;
  devices?: Pick<DeviceStore, 'selected'>;
  holder?: Pick<SessionHolderStore, 'state'>;
  open?: (host: string, options: OpenOptions) => Promise<DeviceClient>;
  clock?: Clock;
  store?: CalibrationRunStore;
  run?: RunFunction;
}

// Kept beside the module rather than the page, so that Stop still reaches a run after the
// operator left the page and came back.
let stopController: AbortController | undefined;
// From the opening of a session until that run has ended: one run at a time holds the unit.
let claimed = false;

/** Signals the run under way to stop at its next check; nothing else. */
export function stopCalibration(): void {
  stopController?.abort();
}

/**
 * Takes the selected unit with a session of its own, switches its calibration corrections off,
 * runs the calibration and always switches the corrections on again. Resolves when all of it
 * is over (the outcome is in the store earlier). Does nothing unless the store is idle.
 */
export async function startCalibration(ports: StartPorts): Promise<void> {
  const store = ports.store ?? calibrationRun;
  const clock = ports.clock ?? systemClock;
  const selected = (ports.devices ?? deviceStore).selected;
  if (!selected || claimed || store.status !== 'idle') return;

  let mine = false;
  let unit: DeviceClient | undefined;
  try {
    const holder = ports.holder ?? sessionHolder;
    const open = ports.open ?? DeviceClient.open;
    unit = await acquireExclusiveSession({
      readState: () => selected.session.state(),
      liveHolder: () => holder.state,
      confirmTakeover: (state) => ports.confirmTakeover(state),
      open: async () => {
        // Asked again after the question, which may have stayed open while another start
        // took the unit: a second session would cut the first run off.
        if (claimed || store.status !== 'idle') return undefined;
        claimed = mine = true;
        return open(selected.host, { label: SESSION_LABEL });
      },
    });
  } catch (error) {
    if (mine) claimed = false;
    store.recordOpenFailure(
      `Failed to open device for calibration: ${errorOrNameText(error)}`,
      clock,
    );
    return;
  }
  if (!unit) return;

  const controller = new AbortController();
  stopController = controller;
  const view = withRetryOnce(unit, controller.signal);
  const run = store.begin(unit.info.serial_number, clock);
  const callbacks: RunCallbacks = {
    onPhaseStart: (id) => run.phaseStarted(id),
    onPhaseComplete: (id) => run.phaseCompleted(id),
    createReporter: (id) => run.reporter(id),
    onComplete: (results) => run.settle('done', results),
    onStopped: (results) => run.settle('stopped', results),
    onError: (error) => run.fail(error.message),
  };

  let switchedOff = false;
  let failed = false;
  try {
    run.log('info', 'Disabling KX4800 calibration corrections before measurement');
    await view.management.disable_calibration();
    switchedOff = true;
    run.log('info', 'KX4800 calibration corrections disabled');
    await (ports.run ?? runWith(clock))(view, ENABLED_PHASES, callbacks, controller.signal);
  } catch (error) {
    if (!(error instanceof CalibrationAbortedError)) {
      failed = true;
      const text = switchedOff
        ? errorOrNameText(error)
        : `Failed to disable KX4800 calibration corrections: ${errorOrNameText(error)}`;
      run.fail(text);
      run.log('error', text);
    }
  }

  try {
    await view.management.enable_calibration();
    if (switchedOff) run.log('info', 'KX4800 calibration corrections re-enabled');
  } catch (error) {
    const text = `Failed to re-enable KX4800 calibration corrections: ${errorOrNameText(error)}`;
    if (failed || run.error !== null || run.outcome === 'stopped') {
      run.log('error', `Secondary failure: ${text}`);
    } else {
      run.failAfterOutcome(text);
      run.log('error', text);
    }
  } finally {
    run.finish();
    stopController = undefined;
    claimed = false;
  }
}

function runWith(clock: Clock): RunFunction {
  return (unit, switches, callbacks, stopSignal) =>
    runCalibration(unit, switches, callbacks, stopSignal, { clock });
}
