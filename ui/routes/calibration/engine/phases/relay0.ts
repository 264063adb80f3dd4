import type { Point } from '$lib/stores/calibration-results';
import { throwIfStopped } from '../errors';
import { checkGrossCurrent } from '../gross-checks';
import { CALIBRATION_SETTINGS } from '../settings';
import { sweepFromZero } from '../sweeps';
import type { PhaseContext } from './context';
import { prepareCurrentMeasurement, settledMeterReading, unitAverage } from './measure';
import { attemptAll, withCleanup } from './with-cleanup';

const LOAD_OHMS = 16;
const FIRST_POINT_WAIT_MS = 500;

interface Direction {
  inverted: boolean;
  limit: number;
  points: number;
  arrow: string;
  startMessage: string;
  stopMessage: string;
}

const { sweep, relay0MaxCurrent } = CALIBRATION_SETTINGS;

const FORWARD: Direction = {
  inverted: false,
  limit: relay0MaxCurrent,
  points: sweep.relay0Forward,
  arrow: '→',
  startMessage: 'Relay 0 — forward sweep (0 → +0.4A)',
  stopMessage: 'Forward sweep done',
};

const REVERSE: Direction = {
  inverted: true,
  limit: -relay0MaxCurrent,
  points: sweep.relay0Reverse,
  arrow: '←',
  startMessage: 'Relay 0 — reverse sweep (0 → -0.4A)',
  stopMessage: 'Reverse sweep done',
};

/** Relay 0's current reading against the meter, supply current flowing forwards. */
export function calibrateRelay0Forward(ctx: PhaseContext): Promise<Point[]> {
  return calibrateRelay0(ctx, FORWARD);
}

/** The same with the polarity reversed. */
export function calibrateRelay0Reverse(ctx: PhaseContext): Promise<Point[]> {
  return calibrateRelay0(ctx, REVERSE);
}

async function calibrateRelay0(ctx: PhaseContext, direction: Direction): Promise<Point[]> {
  const { unit, psu, jig, reporter } = ctx;
  await prepareCurrentMeasurement(ctx);
  await psu.setOutput(false);
  return withCleanup(async () => {
    await jig.setPolarity(direction.inverted);
    await jig.routeDryContactToCurrent(0);
    await unit.relays.relay(0).close();
    await jig.setLoad(true);
    const targets = sweepFromZero(direction.limit, direction.points);
    reporter.start(targets.length, direction.startMessage);
    const points = await relay0Sweep(ctx, targets, direction.arrow);
    await psu.setOutput(false);
    reporter.stop(direction.stopMessage);
    return points;
  }, [() => releaseRelay0Path(ctx)]);
}

/** One point per target current; the supply output stays on from point to point. */
export async function relay0Sweep(
  ctx: PhaseContext,
  targets: number[],
  arrow: string,
): Promise<Point[]> {
  const { unit, psu, reporter, signal, clock } = ctx;
  const limit = CALIBRATION_SETTINGS.abort.current_gross_error_absolute;
  const current = unit.power.relay_0();
  const count = targets.length;
  const points: Point[] = [];
  for (const [i, t] of targets.entries()) {
    throwIfStopped(signal);
    await psu.setVoltage(Math.abs(t) * LOAD_OHMS);
    await psu.setOutput(true);
    if (i === 0) await clock.sleep(FIRST_POINT_WAIT_MS, signal);
    const measured = await settledMeterReading(ctx);
    checkGrossCurrent(measured, t, limit);
    const reading = await unitAverage(ctx, () => current.read_current());
    checkGrossCurrent(reading, measured, limit);
    points.push({ set: t, measured, reading });
    reporter.advance(
      1,
      `${i + 1}/${count}: ${arrow} ${t.toFixed(3)}A  dmm=${measured.toFixed(4)}A  kx4800=${reading.toFixed(4)}A`,
    );
  }
  return points;
}

/** Undoes relay 0's current path, each step tried whatever became of the one before. */
export function releaseRelay0Path({ unit, psu, jig }: PhaseContext): Promise<void> {
  return attemptAll([
    () => psu.setOutput(false),
    () => jig.setPolarity(false),
    () => jig.disconnectDryContact(0),
    () => unit.relays.relay(0).open(),
  ]);
}
