import { describe, expect, test } from 'vitest';
import {
  CalibrationAbortedError,
  InstrumentError,
} from '../../../routes/calibration/engine/errors';
import {
  adcSweep,
  calibrateAdcNegative,
  calibrateAdcPositive,
  calibrateDac,
} from '../../../routes/calibration/engine/phases';
import { RecordingBench } from '../../support/recording-bench';

/** The calls from the routing of a channel up to its release, both included. */
function channelCalls(bench: RecordingBench, route: string, release: string): string[] {
  const start = bench.calls.indexOf(route);
  const end = bench.calls.indexOf(release, start);
  expect(start).toBeGreaterThanOrEqual(0);
  expect(end).toBeGreaterThan(start);
  return bench.calls.slice(start, end + 1).filter((call) => call !== 'sleep(1)');
}

/** Counts the calls of `name` since the latest call matching `since`. */
function countSince(bench: RecordingBench, name: string, since: string): number {
  const from = bench.calls.findLastIndex((call) => call.startsWith(since));
  return bench.calls.slice(from).filter((call) => call.startsWith(name)).length;
}

/** The DAC drives the meter directly: it reads the output of the one pin driving. */
function dacBench(offset = 0.01): RecordingBench {
  return new RecordingBench().answer(
    'dmm.fetch',
    (b) => ([...b.state.pinOutput.values()][0] ?? 0) + offset,
  );
}

describe('DAC calibration', () => {
  test('drives every channel through 50 set points, one fetch each, and releases it', async () => {
    const bench = dacBench();
    const results = await calibrateDac(bench.context());

    expect(bench.calls.slice(0, 4)).toEqual([
      'psu.setOutput(false)',
      "dmm.set_function('VOLT:DC')",
      'dmm.voltage_dc.set_auto_range(true)',
      "dmm.voltage_dc.set_nplc('DEFault')",
    ]);
    expect(results.map((entry) => entry.channel)).toEqual([...Array(32).keys()]);
    expect(bench.callsMatching(/configure_output/)).toHaveLength(32 * 50);
    expect(bench.callsMatching(/^dmm\.fetch/)).toHaveLength(32 * 50);

    const ch5 = channelCalls(bench, 'jig.routeDacToVoltmeter(5)', 'jig.disconnectDac(5)');
    expect(ch5.slice(0, 3)).toEqual([
      'jig.routeDacToVoltmeter(5)',
      'pin5.configure_output(0)',
      'dmm.fetch()',
    ]);
    expect(ch5.slice(-4)).toEqual([
      'pin5.configure_output(24)',
      'dmm.fetch()',
      'pin5.configure_input()',
      'jig.disconnectDac(5)',
    ]);

    const entry = results[5]!;
    expect(entry.points).toHaveLength(50);
    expect(entry.points[0]).toEqual({ set: 0, measured: 0.01 });
    expect(entry.points.every((point) => !('reading' in point))).toBe(true);
    expect(entry.max_error).toBeCloseTo(0.01, 9);
    expect(entry.avg_error).toBeCloseTo(0.01, 9);
  });

  test('reports each channel and point with the stated decimals', async () => {
    const bench = dacBench(0.00123);
    await calibrateDac(bench.context());

    expect(bench.reports[0]).toEqual({ kind: 'start', max: 32, text: 'DAC calibration' });
    const messages = bench.texts('message');
    expect(messages.slice(0, 3)).toEqual([
      'Calibrating DA0...',
      'DA0: point 1/50 - set 0.00V',
      'DA0: point 2/50 - set 0.02V',
    ]);
    expect(messages).toContain('DA31: point 50/50 - set 24.00V');
    expect(bench.texts('advance')[7]).toBe('DA7 done - max_err=0.0012V');
    expect(bench.texts('stop')).toEqual(['DAC calibration complete']);
  });

  /** True while the meter takes the given point of the given channel (both counted from 1 / 0). */
  const atPoint = (b: RecordingBench, channel: number, point: number) =>
    b.state.pinOutput.has(channel) &&
    countSince(b, 'dmm.fetch', `jig.routeDacToVoltmeter(${channel})`) === point;

  const failures: [string, (b: RecordingBench) => number, RegExp | (new () => Error)][] = [
    [
      'a meter reading 1.5 V off',
      (b) => b.state.pinOutput.get(2)! + (atPoint(b, 2, 3) ? 1.5 : 0),
      /^Gross error: expected ~0\.\d{3}V, measured 1\.\d{3}V \(error=1\.500V, limit=1V\)$/,
    ],
    [
      'a failing meter',
      (b) => {
        if (atPoint(b, 2, 3)) throw new Error('bk2831e: no answer');
        return b.state.pinOutput.get(2)!;
      },
      /^bk2831e: no answer$/,
    ],
    [
      'a stop',
      (b) => {
        if (atPoint(b, 2, 3)) b.controller.abort();
        return b.state.pinOutput.get(2)!;
      },
      CalibrationAbortedError,
    ],
  ];
  test.each(failures)(
    '%s ends the phase with the pin an input and the channel released',
    async (_, meter, error) => {
      const bench = new RecordingBench().answer('dmm.fetch', (b) =>
        b.state.pinOutput.size ? meter(b) : 0,
      );
      await expect(calibrateDac(bench.context())).rejects.toThrow(error);

      expect(bench.callsMatching(/^pin2\.configure_output/)).toHaveLength(3);
      expect(bench.calls.slice(-3)).toEqual([
        'dmm.fetch()',
        'pin2.configure_input()',
        'jig.disconnectDac(2)',
      ]);
      expect(bench.callsMatching(/^pin3/)).toEqual([]);
    },
  );

  test('a failing clean-up step does not keep the channel routed, nor hide the first failure', async () => {
    const bench = dacBench().fail('pin0.configure_input()', new Error('unit gone'));
    await expect(calibrateDac(bench.context())).rejects.toThrow(/^unit gone$/);
    expect(bench.calls.slice(-2)).toEqual(['pin0.configure_input()', 'jig.disconnectDac(0)']);

    const both = new RecordingBench()
      .answer('dmm.fetch', 7)
      .fail('pin0.configure_input()', new Error('unit gone'));
    await expect(calibrateDac(both.context())).rejects.toThrow(/^Gross error: /);
    expect(both.calls.slice(-2)).toEqual(['pin0.configure_input()', 'jig.disconnectDac(0)']);
  });
});

/**
 * The supply feeds the routed channel; the polarity relays give its sign. The unit reads
 * `gain` times what the meter sees; with the supply off or at 0 V the channel holds `residual`.
 */
function adcBench({ gain = 1.001, residual = 0 } = {}): RecordingBench {
  const applied = (b: RecordingBench) =>
    b.state.supplyOn ? (b.state.polarityInverted ? -1 : 1) * b.state.supplyVolts : 0;
  return new RecordingBench()
    .answer('dmm.fetch', applied)
    .answer('pin*.read', (b) => (applied(b) === 0 ? residual : applied(b) * gain));
}

describe('ADC calibration', () => {
  test('a positive point sets the supply, switches it on, reads the meter, the trip flag and 8 unit readings', async () => {
    const bench = adcBench();
    const results = await calibrateAdcPositive(bench.context());

    const ch3 = channelCalls(
      bench,
      'jig.routePsuToChannelWithVoltmeter(3)',
      'jig.disconnectChannel(3)',
    );
    expect(ch3.slice(0, 14)).toEqual([
      'jig.routePsuToChannelWithVoltmeter(3)',
      'pin3.configure_input()',
      'psu.setVoltage(0)',
      'psu.setOutput(true)',
      'dmm.fetch()',
      'psu.getStatus()',
      ...Array(8).fill('pin3.read()'),
    ]);
    // After the last point: 0 V with the output left on, then the channel is emptied actively.
    const afterSweep = ch3.slice(ch3.lastIndexOf('psu.setVoltage(25)') + 12);
    expect(afterSweep[0]).toBe('psu.setVoltage(0)');
    expect(afterSweep).toContain('pin3.configure_output(0)');
    expect(afterSweep.slice(-3)).toEqual([
      'pin3.configure_input()',
      'psu.setOutput(false)',
      'jig.disconnectChannel(3)',
    ]);

    expect(results).toHaveLength(32);
    const point = results[3]!.points[49]!;
    expect(point).toEqual({ set: 25, measured: 25, reading: expect.closeTo(25.025, 9) });
    expect(results[3]!.max_error).toBeCloseTo(0.025, 9);

    expect(bench.reports[0]).toEqual({ kind: 'start', max: 32, text: 'ADC positive calibration' });
    expect(bench.texts('message')).toContain('ADC+ DA3: point 2/50 - 0.03V');
    expect(bench.texts('advance')[3]).toBe('ADC+ ch3: max_err=0.0250V');
    expect(bench.texts('stop')).toEqual(['ADC positive calibration complete']);
  });

  test('an over-current trip at channel 3 point 7 is logged and raised with the output already off', async () => {
    const bench = adcBench().answer('psu.getStatus', (b) => ({
      ocp:
        countSince(b, 'psu.getStatus', 'jig.routePsuToChannelWithVoltmeter(3)') === 7 &&
        b.calls.includes('jig.routePsuToChannelWithVoltmeter(3)'),
    }));
    const failure = calibrateAdcPositive(bench.context());
    const text = 'ADC+ ch3: OCP tripped at point 7/50 — set 0.91V, DMM 0.9135V';
    await expect(failure).rejects.toThrow(InstrumentError);
    await expect(failure).rejects.toMatchObject({ message: text });
    expect(bench.texts('log', 'error')).toEqual([text]);
    expect(bench.calls.slice(-4)).toEqual([
      'psu.getStatus()',
      'psu.setOutput(false)',
      'psu.setOutput(false)',
      'jig.disconnectChannel(3)',
    ]);
  });

  test('a stop during a point is noticed by the unit readings, and the channel is released', async () => {
    const bench = adcBench();
    bench.answer('dmm.fetch', (b) => {
      if (b.calls.includes('jig.routePsuToChannelWithVoltmeter(1)')) b.controller.abort();
      return b.state.supplyOn ? b.state.supplyVolts : 0;
    });
    await expect(calibrateAdcPositive(bench.context())).rejects.toThrow(CalibrationAbortedError);
    expect(bench.calls.slice(-4)).toEqual([
      'dmm.fetch()',
      'psu.getStatus()',
      'psu.setOutput(false)',
      'jig.disconnectChannel(1)',
    ]);
  });

  test('the negative sweep reverses the polarity first, never drives a channel, and lets it decay', async () => {
    const bench = adcBench();
    const results = await calibrateAdcNegative(bench.context());

    expect(bench.calls.slice(0, 2)).toEqual(['psu.setOutput(false)', 'jig.setPolarity(true)']);
    expect(bench.callsMatching(/configure_output/)).toEqual([]);
    expect(bench.callsMatching(/^psu\.setVoltage\(-/)).toEqual([]);
    expect(bench.calls.slice(-2)).toEqual(['psu.setOutput(false)', 'jig.setPolarity(false)']);

    const points = results[0]!.points;
    expect(points[0]).toMatchObject({ set: 0 });
    expect(points[49]).toEqual({ set: -25, measured: -25, reading: expect.closeTo(-25.025, 9) });
    expect(bench.texts('message')).toContain('ADC- DA0: point 50/50 - -25.00V');
    expect(bench.texts('advance')[0]).toBe('ADC- ch0: max_err=0.0250V');
    expect(bench.texts('stop')).toEqual(['ADC negative calibration complete']);
  });

  test('a failing negative sweep still releases the polarity relays', async () => {
    const bench = adcBench().fail(
      'jig.routePsuToChannelWithVoltmeter(4)',
      new Error('board: no echo'),
    );
    await expect(calibrateAdcNegative(bench.context())).rejects.toThrow(/^board: no echo$/);
    expect(bench.calls.slice(-5)).toEqual([
      'jig.routePsuToChannelWithVoltmeter(4)',
      'psu.setOutput(false)',
      'jig.disconnectChannel(4)',
      'psu.setOutput(false)',
      'jig.setPolarity(false)',
    ]);
  });

  test('a channel still charged after 30 s of decay ends the sweep with the time-out text', async () => {
    const bench = adcBench({ residual: -2 });
    const failure = calibrateAdcNegative(bench.context());
    const text = 'ADC- ch0: passive discharge timed out — channel still holds residual charge';
    await expect(failure).rejects.toThrow(new RegExp(`^${text}$`));
    expect(bench.texts('log', 'error')).toEqual([text]);
    expect(bench.now).toBeGreaterThanOrEqual(30_000);
    expect(bench.callsMatching(/configure_output/)).toEqual([]);
    expect(bench.calls.slice(-4)).toEqual([
      'psu.setOutput(false)',
      'jig.disconnectChannel(0)',
      'psu.setOutput(false)',
      'jig.setPolarity(false)',
    ]);
  });

  test('a sweep of the positive range on inverted polarity is left to decay too', async () => {
    // Polarity as the jig reports it, whatever the bench did: a stale flag must still count.
    const bench = new RecordingBench()
      .answer('dmm.fetch', (b) => (b.state.supplyOn ? b.state.supplyVolts : 0))
      .answer('pin*.read', (b) => (b.state.supplyOn ? b.state.supplyVolts : 0));
    bench.state.polarityInverted = true;
    await adcSweep(bench.context(), {
      label: 'Check',
      logPrefix: 'CHK',
      sweepMin: 0,
      sweepMax: 25,
      pointCount: 2,
    });
    expect(bench.callsMatching(/configure_output/)).toEqual([]);
  });
});
