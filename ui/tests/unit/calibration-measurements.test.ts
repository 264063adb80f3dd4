import { describe, expect, test } from 'vitest';
import {
  activeDischarge,
  needsPassiveDischarge,
  passiveDischarge,
} from '../../routes/calibration/engine/discharge';
import {
  CalibrationAbortedError,
  InstrumentError,
  throwIfStopped,
} from '../../routes/calibration/engine/errors';
import { checkGrossCurrent, checkGrossVoltage } from '../../routes/calibration/engine/gross-checks';
import { JIG_RELAYS, relayNumber } from '../../routes/calibration/engine/jig-relays';
import { readAverage, readSettled } from '../../routes/calibration/engine/reading';
import { channelResult, errorStats } from '../../routes/calibration/engine/statistics';
import { cosineSweep, sweepFromZero } from '../../routes/calibration/engine/sweeps';
import { ManualClock } from '../support/manual-clock';
import { RecordingClock } from '../support/recording-clock';

/** A source answering the given readings in turn, counting how many it gave. */
function readings(...values: number[]) {
  const source = Object.assign(
    async () => {
      const value = values[source.taken++];
      if (value === undefined) throw new Error('no more readings');
      return value;
    },
    { taken: 0 },
  );
  return source;
}

describe('jig relay map', () => {
  test.each([
    ['DA0', 0],
    ['DA1', 2],
    ['DA15', 30],
    ['DA16', 1],
    ['DA17', 3],
    ['DA31', 31],
    ['C0', 32],
    ['C7', 39],
    ['C_COM', 40],
    ['USB1', 41],
    ['USB2', 42],
    ['DUT_PWR', 43],
    ['CURRENT_CALIBRE', 44],
    ['LOAD', 45],
    ['POL_1', 46],
    ['POL_2', 47],
    ['VOLTMETER_SELECT', 48],
    ['PSU_POSITIVE_SWITCH', 49],
  ])('%s is relay %i', (name, number) => {
    expect(relayNumber(name)).toBe(number);
  });

  test('the 50 names cover relays 0 to 49 once each', () => {
    expect(Object.values(JIG_RELAYS).sort((a, b) => a - b)).toEqual(
      Array.from({ length: 50 }, (_, i) => i),
    );
  });

  test.each(['DA32', 'C8', 'toString', 'da0', ''])('%j is refused by name', (name) => {
    expect(() => relayNumber(name)).toThrow(new Error(`Unknown relay: ${name}`));
  });
});

describe('sweeps', () => {
  test.each([
    [0, 24, 50, 0.024655],
    [0, -25, 50, -0.025683],
  ])('cosineSweep(%d, %d, %d) runs from min to max, crowding the ends', (min, max, n, second) => {
    const points = cosineSweep(min, max, n);
    expect(points).toHaveLength(n);
    expect(points[0]).toBe(min);
    expect(points[1]).toBeCloseTo(second, 6);
    expect(points.at(-1)).toBe(max);
    // Gaps grow towards the middle: the middle gap is the widest.
    const gaps = points.slice(1).map((p, i) => Math.abs(p - points[i]!));
    expect(Math.max(...gaps)).toBe(gaps[Math.floor(gaps.length / 2)]!);
  });

  test('two points are the two ends; the first point is used as computed', () => {
    expect(cosineSweep(0, 1, 2)).toEqual([0, 1]);
    expect(cosineSweep(1.6, 13, 50)[0]).toBe(1.5999999999999996);
  });

  test.each([1, 0, -3, NaN])('%d points are refused', (n) => {
    expect(() => cosineSweep(0, 1, n)).toThrow(new RangeError('Sweep requires at least 2 points'));
  });

  test('sweepFromZero drops the 0 point', () => {
    const points = sweepFromZero(0.4, 50);
    expect(points).toHaveLength(49);
    expect(points[0]).toBeCloseTo(0.000411, 6);
    expect(points.at(-1)).toBe(0.4);
    expect(sweepFromZero(-0.4, 50).at(-1)).toBe(-0.4);
  });
});

describe('settled reading', () => {
  test.each([
    ['without options one plain reading', {}, [1, 2], 1, 1, []],
    ['two agreeing readings', { maxSamples: 8 }, [1.0, 1.004], 1.004, 2, []],
    [
      'agreement exactly at the tolerance',
      { maxSamples: 8, tolerance: 0.5 },
      [1, 1.5, 9],
      1.5,
      2,
      [],
    ],
    [
      'eight disagreeing readings answer the eighth',
      { maxSamples: 8, intervalMs: 50 },
      [1, 2, 3, 4, 5, 6, 7, 8, 9],
      8,
      8,
      [50, 50, 50, 50, 50, 50, 50],
    ],
    [
      'settling after a drift',
      { maxSamples: 20, tolerance: 0.02, intervalMs: 50 },
      [4.0, 4.5, 4.9, 4.91, 0],
      4.91,
      4,
      [50, 50, 50],
    ],
  ])('%s', async (_what, options, values, answer, taken, pauses) => {
    const clock = new RecordingClock();
    const source = readings(...values);
    expect(await readSettled(source, { ...options, clock })).toBe(answer);
    expect(source.taken).toBe(taken);
    expect(clock.sleeps).toEqual(pauses);
  });

  test('a meter handle is read through its fetch', async () => {
    const meter = { fetch: readings(3.25) };
    expect(await readSettled(meter)).toBe(3.25);
  });

  test('a stop seen after a reading ends it: the reading in flight completes, no more are taken', async () => {
    const stop = new AbortController();
    const source = readings(1, 2, 3);
    const reading = readSettled(
      async () => {
        const v = await source();
        stop.abort();
        return v;
      },
      {
        maxSamples: 8,
        throwIfAborted: () => throwIfStopped(stop.signal),
        clock: new RecordingClock(),
      },
    );
    await expect(reading).rejects.toThrow(CalibrationAbortedError);
    expect(source.taken).toBe(1);
  });
});

describe('averaged reading', () => {
  test('eight readings with seven pauses of 1 ms by default', async () => {
    const clock = new RecordingClock();
    const source = readings(1, 2, 3, 4, 5, 6, 7, 8, 100);
    expect(await readAverage(source, { clock })).toBe(4.5);
    expect(source.taken).toBe(8);
    expect(clock.sleeps).toEqual([1, 1, 1, 1, 1, 1, 1]);
  });

  test('count and pause as given', async () => {
    const clock = new RecordingClock();
    expect(await readAverage(readings(2, 4), { samples: 2, intervalMs: 20, clock })).toBe(3);
    expect(clock.sleeps).toEqual([20]);
  });

  test.each([0, -1])('%d samples are refused before any reading', async (samples) => {
    const source = readings(1);
    const failure = readAverage(source, { samples });
    await expect(failure).rejects.toThrow(InstrumentError);
    await expect(failure).rejects.toThrow(
      `Average measurement requires at least 1 sample, got ${samples}`,
    );
    expect(source.taken).toBe(0);
  });

  test('the pauses wait on the clock given', async () => {
    const clock = new ManualClock();
    const source = readings(1, 1, 1);
    let answer: number | undefined;
    void readAverage(source, { samples: 3, intervalMs: 10, clock }).then((v) => (answer = v));
    await clock.untilSleeping();
    expect(source.taken).toBe(1);
    await clock.advance(10);
    await clock.untilSleeping();
    expect(source.taken).toBe(2);
    await clock.advance(10);
    await expect.poll(() => answer).toBe(1);
  });

  test('a stop during a pause ends the reading before the next sample', async () => {
    const clock = new ManualClock();
    const stop = new AbortController();
    const source = readings(1, 1, 1);
    const reading = readAverage(source, {
      samples: 3,
      throwIfAborted: () => throwIfStopped(stop.signal),
      clock,
    });
    const outcome = expect(reading).rejects.toThrow('Calibration stopped by user');
    await clock.untilSleeping();
    stop.abort();
    await clock.advance(1);
    await outcome;
    expect(source.taken).toBe(1);
  });
});

describe('error statistics', () => {
  const points = [
    { set: 1, measured: 1.1, reading: 1.0 },
    { set: 2, measured: 2.0, reading: 2.3 },
  ];

  test('errors against the unit reading by default, else the set point', () => {
    const stats = errorStats(points);
    expect(stats.max_error).toBeCloseTo(0.3, 12);
    expect(stats.avg_error).toBeCloseTo(0.2, 12);
    const dac = errorStats([
      { set: 1, measured: 1.5 },
      { set: 2, measured: 1.9 },
    ]);
    expect(dac.max_error).toBeCloseTo(0.5, 12);
    expect(dac.avg_error).toBeCloseTo(0.3, 12);
  });

  test('a value function chooses what the meter is compared with', () => {
    const result = channelResult(7, points, (p) => p.set);
    expect(result.channel).toBe(7);
    expect(result.points).toBe(points);
    expect(result.max_error).toBeCloseTo(0.1, 12);
    expect(result.avg_error).toBeCloseTo(0.05, 12);
  });
});

describe('gross checks', () => {
  test.each([
    [
      () => checkGrossVoltage(25.5, 24),
      'Gross error: expected ~24.000V, measured 25.500V (error=1.500V, limit=1V)',
    ],
    [
      () => checkGrossVoltage(-1.2, 0.0004),
      'Gross error: expected ~0.000V, measured -1.200V (error=1.200V, limit=1V)',
    ],
    [
      () => checkGrossCurrent(0.5, 0.2, 0.15),
      'Gross current error: expected ~0.200A, measured 0.500A (error=0.300A, limit=0.15A)',
    ],
    [
      () => checkGrossCurrent(-0.2, 0.0004, 0.15),
      'Gross current error: expected ~0.000A, measured -0.200A (error=0.200A, limit=0.15A)',
    ],
  ])('%# raises its text', (check, text) => {
    expect(check).toThrow(new InstrumentError(text));
    expect(check).toThrow(InstrumentError);
  });

  test.each([
    () => checkGrossVoltage(25, 24),
    () => checkGrossVoltage(23, 24),
    () => checkGrossVoltage(24.3, 24),
    () => checkGrossCurrent(0.25, 0.5, 0.25),
    () => checkGrossCurrent(0.1, 0.2, 0.15),
  ])('%# within or at the limit passes', (check) => {
    expect(check).not.toThrow();
  });
});

/** An analog pin whose reading follows a script, and which records what it was told. */
function scriptedPin(read: (driven: number | undefined) => number) {
  const pin = {
    actions: [] as string[],
    driven: undefined as number | undefined,
    reads: 0,
    async configure_input() {
      pin.actions.push('input');
      pin.driven = undefined;
    },
    async configure_output(v: number) {
      pin.actions.push(`output ${v}`);
      pin.driven = v;
    },
    async read() {
      pin.reads++;
      return read(pin.driven);
    },
  };
  return pin;
}

describe('discharges', () => {
  test.each([
    [0, 25, false, false],
    [0, -25, false, true],
    [-1, 1, false, true],
    [0, 25, true, true],
  ])('sweep %d..%d, inverted %s: passive %s', (min, max, inverted, passive) => {
    expect(needsPassiveDischarge(min, max, inverted)).toBe(passive);
  });

  test('an active discharge drives 0 V until the channel reads below 0.5 V, then leaves an input', async () => {
    let volts = 3;
    const pin = scriptedPin((driven) => {
      if (driven === 0) volts = Math.max(0, volts - 0.1);
      return volts;
    });
    const clock = new RecordingClock();
    await activeDischarge(pin, new AbortController().signal, clock);
    expect(pin.actions).toEqual(['output 0', 'input']);
    expect(volts).toBeLessThan(0.5);
    expect(clock.sleeps).toContain(50);
  });

  test('an active discharge on a channel at -0.6 V is refused without driving it', async () => {
    const pin = scriptedPin(() => -0.6);
    const failure = activeDischarge(pin, new AbortController().signal, new RecordingClock());
    await expect(failure).rejects.toThrow(
      new InstrumentError(
        'ADC discharge refused: channel reads -0.60V — driving the DAC output against a negative voltage would destroy it',
      ),
    );
    expect(pin.actions).toEqual([]);
  });

  test('a stop during an active discharge still leaves the pin an input', async () => {
    const stop = new AbortController();
    const pin = scriptedPin((driven) => {
      if (driven === 0 && pin.reads > 20) stop.abort();
      return 3;
    });
    await expect(activeDischarge(pin, stop.signal, new RecordingClock())).rejects.toThrow(
      CalibrationAbortedError,
    );
    expect(pin.actions).toEqual(['output 0', 'input']);
  });

  test.each([
    ['a stop', 'stop', CalibrationAbortedError],
    ['a failing read', 'read', 'pin read lost'],
    ['a failing output setting', 'output', 'pin output lost'],
    ['nothing else', 'none', 'pin input lost'],
  ] as const)(
    'with the pin refusing to become an input again after %s, the first failure leaves',
    async (_case, fault, leaves) => {
      const stop = new AbortController();
      const pin = scriptedPin((driven) => {
        if (driven === 0 && pin.reads > 20) {
          if (fault === 'stop') stop.abort();
          if (fault === 'read') throw new Error('pin read lost');
        }
        return driven === 0 && fault === 'none' && pin.reads > 20 ? 0 : 3;
      });
      const setOutput = pin.configure_output;
      pin.configure_output = async (v) => {
        await setOutput(v);
        if (fault === 'output') throw new Error('pin output lost');
      };
      pin.configure_input = async () => {
        pin.actions.push('input');
        throw new Error('pin input lost');
      };
      await expect(activeDischarge(pin, stop.signal, new RecordingClock())).rejects.toThrow(leaves);
      expect(pin.actions).toEqual(['output 0', 'input']);
    },
  );

  test('a channel that stays at 2 V times out its passive discharge after about 30 s', async () => {
    const pin = scriptedPin(() => 2);
    const clock = new RecordingClock();
    expect(await passiveDischarge(pin, new AbortController().signal, undefined, clock)).toBe(false);
    expect(clock.now()).toBeGreaterThan(30_000);
    expect(clock.now()).toBeLessThan(30_100);
    expect(pin.actions).toEqual([]);
  });

  test('a decaying channel ends its passive discharge once below 0.5 V', async () => {
    const clock = new ManualClock();
    const pin = scriptedPin(() => -5 * Math.exp(-clock.now() / 1000));
    let answer: boolean | undefined;
    void passiveDischarge(pin, new AbortController().signal, 30_000, clock).then(
      (v) => (answer = v),
    );
    await clock.advance(2000);
    expect(answer).toBeUndefined();
    await clock.advance(500);
    await expect.poll(() => answer).toBe(true);
    expect(pin.actions).toEqual([]);
  });

  test('a stopped run does not start a discharge', async () => {
    const stop = new AbortController();
    stop.abort();
    const pin = scriptedPin(() => 3);
    await expect(passiveDischarge(pin, stop.signal)).rejects.toThrow(CalibrationAbortedError);
    await expect(activeDischarge(pin, stop.signal)).rejects.toThrow(CalibrationAbortedError);
    expect(pin.reads).toBe(0);
  });
});
