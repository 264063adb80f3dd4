import { describe, expect, test } from 'vitest';
import {
  CalibrationAbortedError,
  CalibrationStepError,
} from '../../../routes/calibration/engine/errors';
import {
  calibrateDutPsu,
  calibrateRelay0Forward,
  calibrateRelay0Reverse,
  releaseRelay0Path,
  runUsbStep,
  testRelayContacts,
  testUsbPorts,
} from '../../../routes/calibration/engine/phases';
import { RecordingBench } from '../../support/recording-bench';

const withoutShortSleeps = (calls: string[]) => calls.filter((call) => call !== 'sleep(1)');

/**
 * The DUT supply into the meter: volts with the load out, amperes through 10 Ω with it in.
 * `unitVolts` is what the unit reads of its own output.
 */
function dutBench({ unitVolts = (v: number) => v } = {}): RecordingBench {
  const out = (b: RecordingBench) => (b.state.dutOn ? b.state.dutVolts : 0);
  const currentMode = (b: RecordingBench) =>
    b.calls.findLast((call) => call.startsWith('dmm.set_function')) ===
    "dmm.set_function('CURR:DC')";
  return new RecordingBench()
    .answer('dmm.fetch', (b) => (currentMode(b) ? out(b) / 10 : out(b)))
    .answer('dut0.read_voltage', (b) => unitVolts(out(b)))
    .answer('dut0.read_current', (b) => out(b) / 10 + 0.001);
}

describe('DUT supply calibration', () => {
  test('sweeps 50 voltages, then 50 currents starting with the output off at 0 A', async () => {
    const bench = dutBench();
    const result = await calibrateDutPsu(bench.context());

    expect(result.voltage.points).toHaveLength(50);
    expect(result.voltage.points[0]).toEqual({
      set: expect.closeTo(1.6, 12),
      measured: expect.closeTo(1.6, 12),
      reading: expect.closeTo(1.6, 12),
    });
    expect(result.voltage.points[49]!.set).toBe(13);
    expect(result.current.load_ohms).toBe(10);
    expect(result.current.points).toHaveLength(50);
    expect(result.current.points[0]).toEqual({ set: 0, measured: 0, reading: 0.001 });
    expect(result.current.points[1]!.set).toBeCloseTo(0.16, 12);
    expect(result.current.points[49]!.set).toBe(1.2);
    expect(result.current.max_error).toBeCloseTo(0.001, 9);
    expect(Object.keys(result)).toEqual(['voltage', 'current']);
    expect(Object.keys(result.current)).toEqual(['load_ohms', 'points', 'max_error', 'avg_error']);

    const calls = withoutShortSleeps(bench.calls);
    const current = calls.indexOf("dmm.set_function('CURR:DC')");
    expect(calls.slice(current, current + 6)).toEqual([
      "dmm.set_function('CURR:DC')",
      'dmm.current_dc.set_range(20)',
      "dmm.current_dc.set_nplc('DEFault')",
      "jig.routeDutPwrToCurrent('high', true)",
      'dut0.disable()',
      'dmm.fetch()',
    ]);
    // The second current point drives 1.6 V into the 10 Ω load.
    expect(calls.filter((call) => call.startsWith('dut0.enable'))[50]).toMatch(
      /^dut0\.enable\(1\.59999+\d*\)$|^dut0\.enable\(1\.6\)$/,
    );
    expect(calls.at(-1)).toBe('dut0.disable()');
  });

  test('reports and logs each sweep with the stated decimals', async () => {
    const bench = dutBench();
    await calibrateDutPsu(bench.context());

    expect(bench.texts('log', 'info')).toEqual([
      'DUT PSU: voltage calibration (1.6-13V, no load)',
      'DUT PSU: current calibration (0-1.2A, 10Ω load)',
    ]);
    expect(bench.reports.filter((r) => r.kind === 'start')).toEqual([
      { kind: 'start', max: 50, text: 'Sweeping 1.6-13V' },
      { kind: 'start', max: 50, text: 'Sweeping 0-1.2A' },
    ]);
    const advances = bench.texts('advance');
    expect(advances[0]).toBe('1/50: 1.60V → DMM 1.6000V');
    expect(advances[49]).toBe('50/50: 13.00V → DMM 13.0000V');
    expect(advances[50]).toBe('1/50: 0.000A output disabled → DMM 0.00000A');
    expect(advances[51]).toBe('2/50: 0.160A (actual 0.160A) → DMM 0.16000A');
    expect(bench.texts('stop')).toEqual(['Voltage sweep complete', 'Current sweep complete']);
  });

  test("the current check holds the meter against what the unit's voltage implies", async () => {
    // In the current sweep the unit reads its own output 2 V high: 0.2 A more across 10 Ω.
    const high = (b: RecordingBench) => {
      const v = b.state.dutOn ? b.state.dutVolts : 0;
      return b.calls.includes("dmm.set_function('CURR:DC')") && v > 0 ? v + 2 : v;
    };
    const onTarget = dutBench().answer('dut0.read_voltage', high);
    await expect(calibrateDutPsu(onTarget.context())).rejects.toThrow(
      /^Gross current error: expected ~0\.360A, measured 0\.160A \(error=0\.200A, limit=0\.15A\)$/,
    );
    expect(onTarget.calls.at(-1)).toBe('dut0.disable()');

    // A meter that agrees with the unit passes, however far from the target.
    const agreeing = dutBench()
      .answer('dut0.read_voltage', high)
      .answer('dmm.fetch', (b) =>
        b.calls.includes("dmm.set_function('CURR:DC')") ? high(b) / 10 : high(b),
      );
    const result = await calibrateDutPsu(agreeing.context());
    expect(result.current.points[1]!.measured).toBeCloseTo(0.36, 9);
  });

  test.each([
    ['a voltage point', /^dut0\.enable\(7/],
    ['a current point', 'dut0.read_current()'],
  ])('a failure at %s leaves the DUT supply disabled', async (_, call) => {
    const bench = dutBench().fail(call, new Error('unit refused'));
    await expect(calibrateDutPsu(bench.context())).rejects.toThrow(/^unit refused$/);
    expect(bench.calls.slice(-2)).toEqual([expect.stringMatching(call), 'dut0.disable()']);
  });
});

/** Relay contacts: closed and open currents of contact k as `currents(k)` gives them. */
function contactBench(currents: (k: number) => { closed: number; open: number }): RecordingBench {
  return new RecordingBench().answer('dmm.fetch', (b) => {
    const k = Number(/\d+/.exec(b.calls.findLast((c) => c.startsWith('jig.routeDryContact'))!)![0]);
    const closed =
      b.calls.findLast((c) => /^relay\d+\.(open|close)/.test(c)) === `relay${k}.close()`;
    return closed ? currents(k).closed : currents(k).open;
  });
}

describe('relay contact test', () => {
  test('closes, measures settled, opens, measures once, and releases each contact', async () => {
    const bench = contactBench(() => ({ closed: 0.06, open: 0 }));
    const results = await testRelayContacts(bench.context());

    expect(bench.calls.slice(0, 5)).toEqual([
      "dmm.set_function('CURR:DC')",
      'dmm.current_dc.set_range(0.2)',
      "dmm.current_dc.set_nplc('DEFault')",
      "jig.setCurrentCalibre('low')",
      'jig.setLoad(true)',
    ]);
    const start = bench.calls.indexOf('jig.routeDryContactToCurrent(6)');
    expect(bench.calls.slice(start, start + 11)).toEqual([
      'jig.routeDryContactToCurrent(6)',
      'relay6.close()',
      'psu.setVoltage(1)',
      'psu.setOutput(true)',
      'dmm.fetch()',
      'dmm.fetch()',
      'relay6.open()',
      'dmm.fetch()',
      'psu.setOutput(false)',
      'jig.disconnectDryContact(6)',
      'jig.routeDryContactToCurrent(7)',
    ]);
    expect(results.map((r) => r.relay)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(results[0]).toEqual({
      relay: 0,
      test_voltage: 1,
      closed_current: 0.06,
      open_current: 0,
      status: 'pass',
    });
    expect(bench.reports[0]).toEqual({ kind: 'start', max: 8, text: 'Testing relay contacts 0-7' });
    expect(bench.texts('message')[0]).toBe('Relay 0: closing and measuring...');
    expect(bench.texts('advance')[0]).toBe('Relay 0: pass — closed=0.060A  open=0.0000A');
    expect(bench.texts('stop')).toEqual(['Relay contact test complete']);
    expect(bench.texts('log')).toEqual([]);
  });

  test.each([
    [{ closed: 0.05, open: 0.001 }, 'pass'],
    [{ closed: -0.06, open: -0.001 }, 'pass'],
    [{ closed: 0.049, open: 0 }, 'fail'],
    [{ closed: 0.06, open: 0.0011 }, 'fail'],
    [{ closed: 0.06, open: -0.0011 }, 'fail'],
  ])('contact 3 at %o is recorded %s and the test goes on', async (currents, status) => {
    const bench = contactBench((k) => (k === 3 ? currents : { closed: 0.06, open: 0 }));
    const results = await testRelayContacts(bench.context());

    expect(results.map((r) => r.status)).toEqual(
      [0, 1, 2, 3, 4, 5, 6, 7].map((k) => (k === 3 ? status : 'pass')),
    );
    const closed = currents.closed.toFixed(3);
    const open = currents.open.toFixed(4);
    expect(bench.texts('log', 'error')).toEqual(
      status === 'fail' ? [`Relay 3: FAIL — closed=${closed}A open=${open}A`] : [],
    );
    expect(bench.texts('advance')[3]).toBe(`Relay 3: ${status} — closed=${closed}A  open=${open}A`);
  });

  test('a failing command ends the test at once, leaving the routes to the run', async () => {
    const bench = contactBench(() => ({ closed: 0.06, open: 0 })).fail(
      'relay2.close()',
      new Error('unit refused'),
    );
    await expect(testRelayContacts(bench.context())).rejects.toThrow(/^unit refused$/);
    expect(bench.calls.slice(-2)).toEqual(['jig.routeDryContactToCurrent(2)', 'relay2.close()']);
  });
});

/** Relay 0 through the 16 Ω load: the meter and the unit both read the supply's current. */
function relay0Bench(unitOffset = 0.0002): RecordingBench {
  const amps = (b: RecordingBench) =>
    b.state.supplyOn ? ((b.state.polarityInverted ? -1 : 1) * b.state.supplyVolts) / 16 : 0;
  return new RecordingBench()
    .answer('dmm.fetch', amps)
    .answer('relay_0.read_current', (b) => amps(b) + unitOffset);
}

describe('relay 0 current calibration', () => {
  test.each([
    [
      'forward',
      calibrateRelay0Forward,
      'jig.setPolarity(false)',
      'Relay 0 — forward sweep (0 → +0.4A)',
      'Forward sweep done',
      /^1\/49: → 0\.000A  dmm=0\.0004A  kx4800=0\.0006A$/,
      '49/49: → 0.400A  dmm=0.4000A  kx4800=0.4002A',
    ],
    [
      'reverse',
      calibrateRelay0Reverse,
      'jig.setPolarity(true)',
      'Relay 0 — reverse sweep (0 → -0.4A)',
      'Reverse sweep done',
      /^1\/49: ← -0\.000A  dmm=-0\.0004A  kx4800=-0\.0002A$/,
      '49/49: ← -0.400A  dmm=-0.4000A  kx4800=-0.3998A',
    ],
  ] as const)(
    'the %s sweep: 49 points, the first read 500 ms after the output came on',
    async (_, phase, polarity, startText, stopText, first, last) => {
      const bench = relay0Bench();
      const points = await phase(bench.context());

      const calls = withoutShortSleeps(bench.calls);
      expect(calls.slice(0, 10)).toEqual([
        "dmm.set_function('CURR:DC')",
        'dmm.current_dc.set_range(0.2)',
        "dmm.current_dc.set_nplc('DEFault')",
        "jig.setCurrentCalibre('low')",
        'jig.setLoad(true)',
        'psu.setOutput(false)',
        polarity,
        'jig.routeDryContactToCurrent(0)',
        'relay0.close()',
        'jig.setLoad(true)',
      ]);
      expect(calls.slice(10, 14)).toEqual([
        expect.stringMatching(/^psu\.setVoltage\(0\.0065\d*\)$/),
        'psu.setOutput(true)',
        'sleep(500)',
        'dmm.fetch()',
      ]);
      expect(calls.filter((call) => call === 'sleep(500)')).toHaveLength(1);
      expect(calls.filter((call) => call === 'psu.setOutput(true)')).toHaveLength(49);
      expect(calls.slice(-5)).toEqual([
        'psu.setOutput(false)',
        'psu.setOutput(false)',
        'jig.setPolarity(false)',
        'jig.disconnectDryContact(0)',
        'relay0.open()',
      ]);

      expect(points).toHaveLength(49);
      expect(Math.abs(points[0]!.set)).toBeCloseTo(0.000411, 6);
      expect(Math.abs(points[48]!.set)).toBe(0.4);
      expect(points[48]).toEqual({
        set: points[48]!.set,
        measured: points[48]!.set,
        reading: expect.closeTo(points[48]!.set + 0.0002, 12),
      });
      expect(bench.reports[0]).toEqual({ kind: 'start', max: 49, text: startText });
      expect(bench.texts('advance')[0]).toMatch(first);
      expect(bench.texts('advance')[48]).toBe(last);
      expect(bench.texts('stop')).toEqual([stopText]);
    },
  );

  test('the unit reading is held against the meter', async () => {
    const bench = relay0Bench(0.2);
    await expect(calibrateRelay0Forward(bench.context())).rejects.toThrow(
      /^Gross current error: expected ~0\.000A, measured 0\.200A \(error=0\.200A, limit=0\.15A\)$/,
    );
    expect(bench.calls.slice(-4)).toEqual([
      'psu.setOutput(false)',
      'jig.setPolarity(false)',
      'jig.disconnectDryContact(0)',
      'relay0.open()',
    ]);
  });

  test('the meter is held against the target', async () => {
    const bench = relay0Bench().answer('dmm.fetch', 0.3);
    await expect(calibrateRelay0Reverse(bench.context())).rejects.toThrow(
      /^Gross current error: expected ~-0\.000A, measured 0\.300A \(error=0\.300A, limit=0\.15A\)$/,
    );
  });

  test('releasing the path tries every step and raises the latest failure', async () => {
    const bench = new RecordingBench()
      .fail('jig.setPolarity(false)', new Error('board: no echo'))
      .fail('relay0.open()', new Error('unit refused'));
    await expect(releaseRelay0Path(bench.context())).rejects.toThrow(/^unit refused$/);
    expect(bench.calls).toEqual([
      'psu.setOutput(false)',
      'jig.setPolarity(false)',
      'jig.disconnectDryContact(0)',
      'relay0.open()',
    ]);
  });

  test('a stop ends the sweep at the next point and the path is released', async () => {
    const bench = relay0Bench();
    bench.answer('dmm.fetch', (b) => {
      if (b.calls.filter((call) => call === 'psu.setOutput(true)').length === 3)
        b.controller.abort();
      return b.state.supplyVolts / 16;
    });
    await expect(calibrateRelay0Forward(bench.context())).rejects.toThrow(CalibrationAbortedError);
    expect(bench.calls.filter((call) => call === 'psu.setOutput(true)')).toHaveLength(3);
    expect(bench.calls.at(-1)).toBe('relay0.open()');
  });
});

describe('USB test', () => {
  test.each([
    [4.75, 'pass'],
    [5.25, 'pass'],
    [4.74, 'fail'],
    [5.26, 'fail'],
  ] as const)(
    'a port reading %d V is recorded %s, and reset after its reading',
    async (volts, status) => {
      const bench = new RecordingBench().answer('usb*.read_voltage', (_, __, name) =>
        name === 'usb1.read_voltage' ? volts : 5,
      );
      const results = await testUsbPorts(bench.context());

      expect(results).toEqual([
        { port: 0, status: 'pass', voltage: 5 },
        { port: 1, status, voltage: expect.closeTo(volts, 12) },
      ]);
      const calls = bench.callsMatching(/^usb1/);
      expect(calls[0]).toBe('usb1.enable()');
      expect(calls.at(-1)).toBe('usb1.reset()');
      expect(calls.filter((call) => call === 'usb1.read_voltage()').length).toBe(2 + 8);
      const v = volts.toFixed(3);
      expect(bench.reports.filter((r) => r.kind === 'log')).toEqual(
        status === 'fail'
          ? [
              { kind: 'log', level: 'warn', text: `USB1: FAIL voltage=${v}V` },
              { kind: 'log', level: 'error', text: `USB1: FAIL - voltage=${v}V (±0.25V of 5.0V)` },
            ]
          : [],
      );
      expect(bench.texts('advance')).toEqual(['USB0: 5.000V — pass', `USB1: ${v}V — ${status}`]);
      expect(bench.reports[0]).toEqual({ kind: 'start', max: 2, text: 'Testing USB ports' });
      expect(bench.texts('message')).toEqual([
        'USB0: enabling port...',
        'USB0: waiting for voltage to settle...',
        'USB1: enabling port...',
        'USB1: waiting for voltage to settle...',
      ]);
      expect(bench.texts('stop')).toEqual(['USB test complete']);
    },
  );

  test('the settle read polls every 50 ms until two readings agree within 0.02 V', async () => {
    const settling = [4.2, 4.6, 4.9, 4.99, 5.0];
    const bench = new RecordingBench().answer('usb*.read_voltage', (b, _, name) =>
      name === 'usb0.read_voltage' ? (settling[b.callsMatching(/^usb0\.read/).length - 1] ?? 5) : 5,
    );
    await testUsbPorts(bench.context());
    const usb0 = bench.calls.slice(0, bench.calls.indexOf('usb0.reset()'));
    expect(usb0.slice(0, 12)).toEqual([
      'usb0.enable()',
      'usb0.read_voltage()',
      'sleep(50)',
      'usb0.read_voltage()',
      'sleep(50)',
      'usb0.read_voltage()',
      'sleep(50)',
      'usb0.read_voltage()',
      'sleep(50)',
      'usb0.read_voltage()',
      // The averaged reading follows at once.
      'usb0.read_voltage()',
      'sleep(1)',
    ]);
  });

  test('a failing enable ends the test with the step name and the cause', async () => {
    const cause = new Error('Request failed with status 500');
    const bench = new RecordingBench().fail('usb0.enable()', cause);
    const failure = testUsbPorts(bench.context());
    await expect(failure).rejects.toThrow(CalibrationStepError);
    await expect(failure).rejects.toMatchObject({
      message: 'USB0 enable failed: Request failed with status 500',
      step: 'USB0 enable',
      cause,
    });
  });
});

describe('USB step', () => {
  const abortError = () => new DOMException('The operation was aborted.', 'AbortError');

  test.each([
    ['a plain failure', false, new Error('boom'), 'USB1 reset failed: boom'],
    ['a failure without message', false, new TypeError(''), 'USB1 reset failed: TypeError'],
    ['a non-error value', false, 'gone', 'USB1 reset failed: gone'],
    [
      'an abort before any stop',
      false,
      abortError(),
      'USB1 reset failed: The operation was aborted.',
    ],
    ['an abort after a stop', true, abortError(), CalibrationAbortedError],
    ['a stop error from inside', false, new CalibrationAbortedError(), CalibrationAbortedError],
  ] as const)('%s', async (_, stopped, error, outcome) => {
    const controller = new AbortController();
    const step = runUsbStep('USB1 reset', controller.signal, async () => {
      if (stopped) controller.abort();
      throw error;
    });
    if (typeof outcome === 'string') {
      await expect(step).rejects.toThrow(CalibrationStepError);
      await expect(step).rejects.toMatchObject({
        message: outcome,
        step: 'USB1 reset',
        cause: error,
      });
    } else {
      await expect(step).rejects.toThrow(outcome);
    }
  });

  test('a stop before or after the action ends the step as a stop', async () => {
    const controller = new AbortController();
    controller.abort();
    let ran = false;
    await expect(
      runUsbStep('USB0 enable', controller.signal, async () => void (ran = true)),
    ).rejects.toThrow(CalibrationAbortedError);
    expect(ran).toBe(false);

    const later = new AbortController();
    await expect(
      runUsbStep('USB0 enable', later.signal, async () => later.abort()),
    ).rejects.toThrow(CalibrationAbortedError);
  });
});
