import type { ChannelResult, Point } from '$lib/stores/calibration-results';
import { throwIfStopped } from '../errors';
import { checkGrossVoltage } from '../gross-checks';
import { CALIBRATION_SETTINGS } from '../settings';
import { channelResult } from '../statistics';
import { cosineSweep } from '../sweeps';
import type { PhaseContext } from './context';
import { ANALOG_CHANNELS, meterReading, voltageMode } from './measure';
import { withCleanup } from './with-cleanup';

/** Drives each analog channel through the DAC sweep and compares the meter with the set point. */
export async function calibrateDac(ctx: PhaseContext): Promise<ChannelResult[]> {
  const { unit, dmm, psu, jig, reporter, signal } = ctx;
  await psu.setOutput(false);
  await voltageMode(dmm);
  const setPoints = cosineSweep(0, 24, CALIBRATION_SETTINGS.sweep.dac);
  const count = setPoints.length;
  reporter.start(ANALOG_CHANNELS, 'DAC calibration');

  const entries: ChannelResult[] = [];
  for (let n = 0; n < ANALOG_CHANNELS; n++) {
    throwIfStopped(signal);
    reporter.message(`Calibrating DA${n}...`);
    const pin = unit.gpio.analog(n);
    const points: Point[] = [];
    await withCleanup(async () => {
      await jig.routeDacToVoltmeter(n);
      for (const [i, v] of setPoints.entries()) {
        throwIfStopped(signal);
        reporter.message(`DA${n}: point ${i + 1}/${count} - set ${v.toFixed(2)}V`);
        await pin.configure_output(v);
        const measured = await meterReading(ctx);
        checkGrossVoltage(measured, v);
        points.push({ set: v, measured });
      }
    }, [() => pin.configure_input(), () => jig.disconnectDac(n)]);
    const entry = channelResult(n, points, (point) => point.set);
    entries.push(entry);
    reporter.advance(1, `DA${n} done - max_err=${entry.max_error.toFixed(4)}V`);
  }
  reporter.stop('DAC calibration complete');
  return entries;
}
