import type { MeasuringPhaseId } from '$lib/stores/calibration-phases';

export {
  CALIBRATION_PHASES,
  phaseIndex,
  type MeasuringPhaseId,
  type PhaseId,
} from '$lib/stores/calibration-phases';

/** Which measuring phases a run takes; a phase switched off keeps its row "pending". */
export type PhaseSwitches = Record<MeasuringPhaseId, boolean>;

export const ENABLED_PHASES: Readonly<PhaseSwitches> = Object.freeze({
  dac: true,
  adcPositive: true,
  adcNegative: true,
  dutPsu: true,
  relays: true,
  relay0CurrentPositive: true,
  relay0CurrentNegative: true,
  usb: true,
});
