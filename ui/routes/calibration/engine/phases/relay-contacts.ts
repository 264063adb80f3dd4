import type { PassFail, RelayResult } from '$lib/stores/calibration-results';
import { throwIfStopped } from '../errors';
import { CALIBRATION_SETTINGS } from '../settings';
import type { PhaseContext } from './context';
import { meterReading, prepareCurrentMeasurement, settledMeterReading } from './measure';

const RELAY_COUNT = 8;

/**
 * Measures the current through each relay contact closed and open. A contact out of its limits
 * is a result ("fail"), not a failure of the run.
 */
export async function testRelayContacts(ctx: PhaseContext): Promise<RelayResult[]> {
  const { unit, psu, jig, reporter, signal } = ctx;
  const { relay_test_voltage, tolerance } = CALIBRATION_SETTINGS;
  await prepareCurrentMeasurement(ctx);
  reporter.start(RELAY_COUNT, 'Testing relay contacts 0-7');

  const entries: RelayResult[] = [];
  for (let k = 0; k < RELAY_COUNT; k++) {
    throwIfStopped(signal);
    reporter.message(`Relay ${k}: closing and measuring...`);
    const relay = unit.relays.relay(k);
    await jig.routeDryContactToCurrent(k);
    await relay.close();
    await psu.setVoltage(relay_test_voltage);
    await psu.setOutput(true);
    const closed = await settledMeterReading(ctx);
    await relay.open();
    const open = await meterReading(ctx);
    await psu.setOutput(false);
    await jig.disconnectDryContact(k);

    const status: PassFail =
      Math.abs(closed) < tolerance.relay_min_closed_current ||
      Math.abs(open) > tolerance.relay_max_open_current
        ? 'fail'
        : 'pass';
    const currents = `closed=${closed.toFixed(3)}A`;
    if (status === 'fail')
      reporter.log('error', `Relay ${k}: FAIL — ${currents} open=${open.toFixed(4)}A`);
    entries.push({
      relay: k,
      test_voltage: relay_test_voltage,
      closed_current: closed,
      open_current: open,
      status,
    });
    reporter.advance(1, `Relay ${k}: ${status} — ${currents}  open=${open.toFixed(4)}A`);
  }
  reporter.stop('Relay contact test complete');
  return entries;
}
