import type { DeviceClient } from '$lib/device';
import type { Clock } from '$lib/utils/clock';
import type { Bk2831eMeter } from '../bench/bk2831e-meter';
import type { CalibrationJig } from '../calibration-jig';
import type { JigGuardedPsu } from '../guarded-psu';
import type { PhaseReporter } from '../reporter';

/** What every measuring phase works with; the USB test uses only the unit, reporter and signal. */
export interface PhaseContext {
  /** The run's retrying view of the unit handle. */
  unit: DeviceClient;
  dmm: Bk2831eMeter;
  /** Switching its output also switches the jig's supply relay. */
  psu: JigGuardedPsu;
  jig: CalibrationJig;
  reporter: PhaseReporter;
  /** The run's stop signal. */
  signal: AbortSignal;
  clock: Clock;
}
