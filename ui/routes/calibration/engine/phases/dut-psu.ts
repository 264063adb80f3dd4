import type { DutPsuResult, Point } from '$lib/stores/calibration-results';
import { throwIfStopped } from '../errors';
import { checkGrossCurrent, checkGrossVoltage } from '../gross-checks';
import { CALIBRATION_SETTINGS } from '../settings';
import { errorStats } from '../statistics';
import { cosineSweep } from '../sweeps';
import type { PhaseContext } from './context';
import { currentMode, settledMeterReading, unitAverage, voltageMode } from './measure';
import { withCleanup } from './with-cleanup';

const LOAD_OHMS = 10;
const MIN_VOLTS = 1.6;
const MAX_VOLTS = 13;
const MAX_AMPS = 1.2;

const againstReading = (point: Point) => point.reading ?? 0;

/** Sweeps the DUT supply's voltage without load, then its current into the jig's load. */
export async function calibrateDutPsu(ctx: PhaseContext): Promise<DutPsuResult> {
  const { unit, dmm, jig, reporter, signal } = ctx;
  const { sweep, abort } = CALIBRATION_SETTINGS;
  const dut = unit.power.dut(0);

  reporter.log('info', 'DUT PSU: voltage calibration (1.6-13V, no load)');
  await voltageMode(dmm);
  await jig.routeDutPwrToVoltmeter();
  const setPoints = cosineSweep(MIN_VOLTS, MAX_VOLTS, sweep.dutPsuVoltage);
  const count = setPoints.length;
  reporter.start(count, 'Sweeping 1.6-13V');
  const voltagePoints: Point[] = [];
  await withCleanup(async () => {
    for (const [i, v] of setPoints.entries()) {
      throwIfStopped(signal);
      await dut.enable(v);
      const measured = await settledMeterReading(ctx);
      checkGrossVoltage(measured, v);
      const reading = await unitAverage(ctx, () => dut.read_voltage());
      voltagePoints.push({ set: v, measured, reading });
      reporter.advance(1, `${i + 1}/${count}: ${v.toFixed(2)}V → DMM ${measured.toFixed(4)}V`);
    }
  }, [() => dut.disable()]);
  reporter.stop('Voltage sweep complete');
  const voltage = { points: voltagePoints, ...errorStats(voltagePoints, againstReading) };

  reporter.log('info', 'DUT PSU: current calibration (0-1.2A, 10Ω load)');
  await currentMode(dmm, 20);
  await jig.routeDutPwrToCurrent('high', true);
  const targets = cosineSweep(MIN_VOLTS / LOAD_OHMS, MAX_AMPS, sweep.dutPsuCurrent - 1);
  const total = 1 + targets.length;
  reporter.start(total, 'Sweeping 0-1.2A');
  const limit = abort.current_gross_error_absolute;
  const currentPoints: Point[] = [];
  await withCleanup(async () => {
    throwIfStopped(signal);
    await dut.disable();
    const offMeasured = await settledMeterReading(ctx);
    checkGrossCurrent(offMeasured, 0, limit);
    const offReading = await unitAverage(ctx, () => dut.read_current());
    currentPoints.push({ set: 0, measured: offMeasured, reading: offReading });
    reporter.advance(1, `1/${total}: 0.000A output disabled → DMM ${offMeasured.toFixed(5)}A`);

    for (const [i, a] of targets.entries()) {
      throwIfStopped(signal);
      await dut.enable(a * LOAD_OHMS);
      const measured = await settledMeterReading(ctx);
      // The meter is held against what the unit's own voltage implies across the load.
      const actual = (await unitAverage(ctx, () => dut.read_voltage())) / LOAD_OHMS;
      checkGrossCurrent(measured, actual, limit);
      const reading = await unitAverage(ctx, () => dut.read_current());
      currentPoints.push({ set: a, measured, reading });
      reporter.advance(
        1,
        `${i + 2}/${total}: ${a.toFixed(3)}A (actual ${actual.toFixed(3)}A) → DMM ${measured.toFixed(5)}A`,
      );
    }
  }, [() => dut.disable()]);
  reporter.stop('Current sweep complete');

  return {
    voltage,
    current: {
      load_ohms: LOAD_OHMS,
      points: currentPoints,
      ...errorStats(currentPoints, againstReading),
    },
  };
}
