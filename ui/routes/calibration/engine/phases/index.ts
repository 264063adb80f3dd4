export type { PhaseContext } from './context';
export { calibrateDac } from './dac';
export { adcSweep, type AdcSweepConfig } from './adc-sweep';
export { calibrateAdcNegative, calibrateAdcPositive } from './adc';
export { calibrateDutPsu } from './dut-psu';
export { prepareCurrentMeasurement } from './measure';
export { testRelayContacts } from './relay-contacts';
export {
  calibrateRelay0Forward,
  calibrateRelay0Reverse,
  relay0Sweep,
  releaseRelay0Path,
} from './relay0';
export { runUsbStep, testUsbPorts } from './usb';
