import type { CalibrationData, DeviceInfo } from '$lib/device';
import type { CalibrationResults } from '$lib/stores/calibration-results';

export type Verdict = 'pass' | 'fail';

const TOOL_VERSION = '0.1.0';

/**
 * The calibration document of a run's results for the unit that `info` describes, built afresh
 * for each save and upload. The keys are in the order the saved file shows them.
 */
export function buildCalibrationDocument(
  results: CalibrationResults,
  info: Pick<DeviceInfo, 'serial_number' | 'firmware_version'>,
  now: Date = new Date(),
): CalibrationData {
  return {
    schema_version: 1,
    tool_version: TOOL_VERSION,
    device_id: info.serial_number,
    timestamp: now.toISOString(),
    firmware_version: info.firmware_version,
    dac: results.dac ?? [],
    adc_positive: results.adc_positive ?? [],
    adc_negative: results.adc_negative ?? [],
    dut_psu: results.dut_psu ?? {
      voltage: { points: [], max_error: 0, avg_error: 0 },
      current: { load_ohms: 10, points: [], max_error: 0, avg_error: 0 },
    },
    relays: results.relays ?? [],
    usb: results.usb ?? [],
  };
}

/** "pass" when every relay contact and USB port passed (none measured counts as passed). */
export function calibrationVerdict(results: CalibrationResults | null | undefined): Verdict | null {
  if (!results) return null;
  const checks = [...(results.relays ?? []), ...(results.usb ?? [])];
  return checks.every((check) => check.status === 'pass') ? 'pass' : 'fail';
}
