import { systemClock, type Clock } from '$lib/utils/clock';
import { InstrumentError } from './errors';
import { CALIBRATION_SETTINGS } from './settings';

/** A reading function, or a meter whose `fetch` is used. */
export type ReadingSource = (() => Promise<number>) | { fetch(): Promise<number> };

export interface SettledOptions {
  /** Two successive readings at most this far apart have settled. */
  tolerance?: number;
  intervalMs?: number;
  maxSamples?: number;
  /** Called around every reading and pause; raises to end the reading. */
  throwIfAborted?: () => void;
  clock?: Clock;
}

export interface AverageOptions {
  samples?: number;
  intervalMs?: number;
  throwIfAborted?: () => void;
  clock?: Clock;
}

const SETTLED_DEFAULTS = { tolerance: 0.005, intervalMs: 0, maxSamples: 1 };

function reader(source: ReadingSource): () => Promise<number> {
  return typeof source === 'function' ? source : () => source.fetch();
}

async function pause(clock: Clock, ms: number): Promise<void> {
  // A zero pause is no pause: it must not yield to a virtual clock that nobody advances.
  if (ms > 0) await clock.sleep(ms);
}

/**
 * Reads until two successive readings agree within the tolerance, at most `maxSamples`
 * readings; answers the agreeing reading, else the last one.
 */
export async function readSettled(
  source: ReadingSource,
  options: SettledOptions = {},
): Promise<number> {
  const read = reader(source);
  const tolerance = options.tolerance ?? SETTLED_DEFAULTS.tolerance;
  const intervalMs = options.intervalMs ?? SETTLED_DEFAULTS.intervalMs;
  const maxSamples = options.maxSamples ?? SETTLED_DEFAULTS.maxSamples;
  const check = options.throwIfAborted ?? (() => {});
  const clock = options.clock ?? systemClock;

  check();
  let previous = await read();
  check();
  for (let taken = 1; taken < maxSamples; taken++) {
    await pause(clock, intervalMs);
    check();
    const next = await read();
    check();
    if (Math.abs(next - previous) <= tolerance) return next;
    previous = next;
  }
  return previous;
}

/** The mean of `samples` readings taken `intervalMs` apart. */
export async function readAverage(
  source: ReadingSource,
  options: AverageOptions = {},
): Promise<number> {
  const read = reader(source);
  const samples = options.samples ?? CALIBRATION_SETTINGS.measurement.kx4800.samples;
  const intervalMs = options.intervalMs ?? CALIBRATION_SETTINGS.measurement.kx4800.intervalMs;
  const check = options.throwIfAborted ?? (() => {});
  const clock = options.clock ?? systemClock;
  if (samples < 1) {
    throw new InstrumentError(`Average measurement requires at least 1 sample, got ${samples}`);
  }
  let sum = 0;
  for (let i = 0; i < samples; i++) {
    check();
    if (i > 0) {
      await pause(clock, intervalMs);
      check();
    }
    sum += await read();
  }
  return sum / samples;
}
