// The rows of a calibration run, shared by the run store and the run itself.

export const CALIBRATION_PHASES = [
  { id: 'setup', name: 'Setup' },
  { id: 'dac', name: 'DAC Calibration' },
  { id: 'adcPositive', name: 'ADC Calibration (+)' },
  { id: 'adcNegative', name: 'ADC Calibration (-)' },
  { id: 'dutPsu', name: 'DUT PSU Calibration' },
  { id: 'relays', name: 'Relay Testing' },
  { id: 'relay0CurrentPositive', name: 'Relay 0 Current Calibration (+)' },
  { id: 'relay0CurrentNegative', name: 'Relay 0 Current Calibration (-)' },
  { id: 'usb', name: 'USB 5V Testing' },
] as const;

export type PhaseId = (typeof CALIBRATION_PHASES)[number]['id'];

/** The eight measuring phases, in the order a run takes them. */
export type MeasuringPhaseId = Exclude<PhaseId, 'setup'>;

/**
 * The row a phase reports on. The clean-up writes only log entries and shares the Setup row;
 * an id the table does not know lands there too.
 */
export function phaseIndex(id: string): number {
  const index = CALIBRATION_PHASES.findIndex((phase) => phase.id === id);
  return index < 0 ? 0 : index;
}
