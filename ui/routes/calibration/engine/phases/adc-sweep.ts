import type { ChannelResult, Point } from '$lib/stores/calibration-results';
import { activeDischarge, needsPassiveDischarge, passiveDischarge } from '../discharge';
import { InstrumentError, throwIfStopped } from '../errors';
import { checkGrossVoltage } from '../gross-checks';
import { channelResult } from '../statistics';
import { cosineSweep } from '../sweeps';
import type { PhaseContext } from './context';
import { ANALOG_CHANNELS, meterReading, unitAverage, voltageMode } from './measure';
import { withCleanup } from './with-cleanup';

export interface AdcSweepConfig {
  label: string;
  logPrefix: string;
  sweepMin: number;
  sweepMax: number;
  pointCount: number;
}

const PASSIVE_DISCHARGE_TIMEOUT_MS = 30000;

/**
 * Feeds each analog channel the supply's sweep (the polarity relays decide its sign) and
 * compares the unit's reading with the meter's, then empties the channel again.
 */
export async function adcSweep(
  ctx: PhaseContext,
  config: AdcSweepConfig,
): Promise<ChannelResult[]> {
  const { unit, dmm, psu, jig, reporter, signal, clock } = ctx;
  const { label, logPrefix, sweepMin, sweepMax, pointCount } = config;
  await voltageMode(dmm);
  const setPoints = cosineSweep(sweepMin, sweepMax, pointCount);
  const count = pointCount;
  reporter.start(ANALOG_CHANNELS, `${label} calibration`);

  const entries: ChannelResult[] = [];
  for (let n = 0; n < ANALOG_CHANNELS; n++) {
    throwIfStopped(signal);
    const pin = unit.gpio.analog(n);
    const points: Point[] = [];
    await withCleanup(async () => {
      await jig.routePsuToChannelWithVoltmeter(n);
      await pin.configure_input();
      for (const [i, v] of setPoints.entries()) {
        const k = i + 1;
        reporter.message(`${logPrefix} DA${n}: point ${k}/${count} - ${v.toFixed(2)}V`);
        await psu.setVoltage(Math.abs(v));
        await psu.setOutput(true);
        const measured = await meterReading(ctx);
        const status = await psu.getStatus();
        if (status.ocp) {
          const text =
            `${logPrefix} ch${n}: OCP tripped at point ${k}/${count} — ` +
            `set ${v.toFixed(2)}V, DMM ${measured.toFixed(4)}V`;
          reporter.log('error', text);
          await psu.setOutput(false);
          throw new InstrumentError(text);
        }
        checkGrossVoltage(measured, v);
        const reading = await unitAverage(ctx, () => pin.read());
        points.push({ set: v, measured, reading });
      }
      await psu.setVoltage(0);
      if (needsPassiveDischarge(sweepMin, sweepMax, jig.isPolarityInverted())) {
        if (!(await passiveDischarge(pin, signal, PASSIVE_DISCHARGE_TIMEOUT_MS, clock))) {
          const text = `${logPrefix} ch${n}: passive discharge timed out — channel still holds residual charge`;
          reporter.log('error', text);
          throw new InstrumentError(text);
        }
      } else {
        await activeDischarge(pin, signal, clock);
      }
    }, [() => psu.setOutput(false), () => jig.disconnectChannel(n)]);
    const entry = channelResult(n, points, (point) => point.reading ?? 0);
    entries.push(entry);
    reporter.advance(1, `${logPrefix} ch${n}: max_err=${entry.max_error.toFixed(4)}V`);
  }
  reporter.stop(`${label} calibration complete`);
  return entries;
}
