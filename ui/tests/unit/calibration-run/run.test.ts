import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient } from '$lib/device';
import type { CalibrationResults, Point, RelayResult } from '$lib/stores/calibration-results';
import type { Clock } from '$lib/utils/clock';
import { InstrumentError, throwIfStopped } from '../../../routes/calibration/engine/errors';
import type { PhaseContext } from '../../../routes/calibration/engine/phases';
import {
  ENABLED_PHASES,
  type PhaseSwitches,
} from '../../../routes/calibration/engine/phases-table';
import {
  runCalibration,
  type PhaseRunners,
  type RunCallbacks,
} from '../../../routes/calibration/engine/run';
import {
  createInstrumentCommands,
  createJig,
  type InstrumentCommands,
  type JigModel,
} from '../../../../tests/sim-jig/index.js';
import { FakeCore } from '../../support/fake-core';

const clock: Clock = { now: () => 0, sleep: async () => {} };

const teardown = vi.hoisted(() => ({ failure: undefined as Error | undefined }));
vi.mock('../../../routes/calibration/engine/run-logging', async (importOriginal) => {
  const real =
    await importOriginal<typeof import('../../../routes/calibration/engine/run-logging')>();
  return {
    ...real,
    teardownRunLogging: async () => {
      await real.teardownRunLogging();
      if (teardown.failure) throw teardown.failure;
    },
  };
});

/** The unit as the clean-up uses it; every call is recorded. */
function recordingUnit() {
  const calls: string[] = [];
  const output = (name: string) => ({
    disable: async () => void calls.push(`${name} disable`),
  });
  const unit = {
    power: { dut: (n: number) => output(`dut${n}`), usb: (p: number) => output(`usb${p}`) },
  } as unknown as DeviceClient;
  return { calls, unit };
}

/** Callbacks that write down what the run told them. */
function recordingCallbacks() {
  const events: string[] = [];
  const logs: string[] = [];
  const outcome: { results?: CalibrationResults; error?: Error } = {};
  const callbacks: RunCallbacks = {
    onPhaseStart: (id) => void events.push(`start ${id}`),
    onPhaseComplete: (id) => void events.push(`done ${id}`),
    createReporter: () => ({
      start: () => {},
      advance: () => {},
      message: () => {},
      stop: () => {},
      log: (level, text) => void logs.push(`${level} ${text}`),
    }),
    onComplete: (results) => {
      events.push('complete');
      outcome.results = results;
    },
    onStopped: (results) => {
      events.push('stopped');
      outcome.results = results;
    },
    onError: (error) => {
      events.push('error');
      outcome.error = error;
    },
  };
  return { callbacks, events, logs, outcome };
}

const cleanupCommands = [
  'hm310p_set_output',
  'relay_board_set',
  'relay_board_open_all',
  'bk2831e_display_set_enabled',
  'disconnect_bk2831e',
  'disconnect_hm310p',
  'disconnect_relay_board',
];

const only = (switches: Partial<PhaseSwitches>): PhaseSwitches => ({
  dac: false,
  adcPositive: false,
  adcNegative: false,
  dutPsu: false,
  relays: false,
  relay0CurrentPositive: false,
  relay0CurrentNegative: false,
  usb: false,
  ...switches,
});

let core: FakeCore;
let jig: JigModel;
let instruments: InstrumentCommands;

beforeEach(() => {
  jig = createJig({ clock });
  instruments = createInstrumentCommands(jig);
  core = instruments.install(new FakeCore());
  core.install();
});

afterEach(() => {
  FakeCore.uninstall();
  teardown.failure = undefined;
});

/** The bench after a run: nothing powered, nothing routed, no instrument held. */
function expectBenchSafe() {
  expect(jig.supply.state().output).toBe(false);
  expect(jig.board.closedRelays()).toEqual([]);
  expect(instruments.slots).toEqual({ meter: null, supply: null, board: null });
}

describe('stopping', () => {
  test('during detection: the detection and the bench preparation finish, then the run stops', async () => {
    const stop = new AbortController();
    core.handle('connect_bk2831e', (args) => {
      stop.abort();
      return instruments.answer('connect_bk2831e', args);
    });
    const { calls, unit } = recordingUnit();
    const { callbacks, events, logs, outcome } = recordingCallbacks();
    const results = await runCalibration(unit, ENABLED_PHASES, callbacks, stop.signal, { clock });

    expect(events).toEqual(['start setup', 'done setup', 'stopped']);
    expect(results).toEqual({});
    expect(outcome.results).toBe(results);
    const afterConnect = instruments.calls
      .map((c) => c.cmd)
      .slice(instruments.calls.findIndex((c) => c.cmd === 'connect_bk2831e') + 1);
    expect(afterConnect.slice(0, 4)).toEqual([
      'hm310p_set_current',
      'hm310p_set_ocp',
      'hm310p_set_ocp_enabled',
      'bk2831e_display_set_enabled',
    ]);
    expect(afterConnect.slice(-7)).toEqual(cleanupCommands);
    expect(calls).toEqual(['dut0 disable', 'usb0 disable', 'usb1 disable']);
    expect(logs.filter((line) => !line.startsWith('info'))).toEqual([]);
    expectBenchSafe();
  });

  test('during a phase: earlier results kept; a failing clean-up step is logged without a first error', async () => {
    const stop = new AbortController();
    const dac: CalibrationResults['dac'] = [];
    const phases: Partial<PhaseRunners> = {
      dac: async () => dac,
      dutPsu: async (ctx: PhaseContext) => {
        jig.plugged.meter = false;
        stop.abort();
        throwIfStopped(ctx.signal);
        throw new Error('not reached');
      },
    };
    const { unit } = recordingUnit();
    const { callbacks, events, logs } = recordingCallbacks();
    const results = await runCalibration(
      unit,
      only({ dac: true, dutPsu: true, usb: true }),
      callbacks,
      stop.signal,
      { clock, phases },
    );
    expect(events).toEqual([
      'start setup',
      'done setup',
      'start dac',
      'done dac',
      'start dutPsu',
      'stopped',
    ]);
    expect(results).toEqual({ dac });
    const warnings = logs.filter((line) => line.startsWith('warn'));
    expect(warnings.length).toBeGreaterThan(0);
    expect(warnings.every((line) => line.startsWith('warn Failed to '))).toBe(true);
    expect(warnings[0]).toMatch(/^warn Failed to re-enable DMM display: /);
    jig.plugged.meter = true;
    expectBenchSafe();
  });
});

describe('a failing phase', () => {
  test("is the run's failure, raised after the clean-up, whose failures name it", async () => {
    const failure = new InstrumentError('Gross error: expected ~24.000V, measured 25.500V');
    const phases: Partial<PhaseRunners> = {
      dac: async () => {
        jig.plugged.meter = false;
        throw failure;
      },
    };
    const { unit, calls } = recordingUnit();
    const { callbacks, events, logs, outcome } = recordingCallbacks();
    await expect(
      runCalibration(unit, only({ dac: true }), callbacks, new AbortController().signal, {
        clock,
        phases,
      }),
    ).rejects.toBe(failure);
    expect(events).toEqual(['start setup', 'done setup', 'start dac', 'error']);
    expect(outcome.error).toBe(failure);
    expect(calls).toHaveLength(3);
    const warnings = logs.filter((line) => line.startsWith('warn'));
    expect(warnings[0]).toMatch(
      /^warn Cleanup after Gross error: expected ~24.000V, measured 25.500V also failed to re-enable DMM display: /,
    );
    jig.plugged.meter = true;
    expectBenchSafe();
  });

  test('a value thrown that is no error becomes one with its text', async () => {
    const { unit } = recordingUnit();
    const { callbacks, outcome } = recordingCallbacks();
    const run = runCalibration(unit, only({ usb: true }), callbacks, new AbortController().signal, {
      clock,
      phases: { usb: () => Promise.reject('USB gone') },
    });
    await expect(run).rejects.toThrow('USB gone');
    expect(outcome.error).toBeInstanceOf(Error);
  });
});

describe('the phase slots', () => {
  const point = (set: number, measured: number, reading: number): Point => ({
    set,
    measured,
    reading,
  });
  const relay0 = (): RelayResult => ({
    relay: 0,
    test_voltage: 1,
    closed_current: 0.06,
    open_current: 0,
    status: 'pass',
  });

  test('results under their keys; relay 0 points attached forward then reverse', async () => {
    const ocpDuring: number[] = [];
    const lowOcp = async () => {
      ocpDuring.push(jig.supply.state().ocpAmps);
      return [];
    };
    const forward = [point(0.1, 0.1, 0.11), point(0.4, 0.4, 0.38)];
    const reverse = [point(-0.1, -0.1, -0.13)];
    const contacts = [relay0()];
    const phases: PhaseRunners = {
      dac: async () => [],
      adcPositive: lowOcp,
      adcNegative: lowOcp,
      dutPsu: async () => ({
        voltage: { points: [], max_error: 0, avg_error: 0 },
        current: { load_ohms: 10, points: [], max_error: 0, avg_error: 0 },
      }),
      relays: async () => contacts,
      relay0CurrentPositive: async () => forward,
      relay0CurrentNegative: async () => reverse,
      usb: async () => [],
    };
    const { unit } = recordingUnit();
    const { callbacks, outcome } = recordingCallbacks();
    const afterForward: unknown[] = [];
    const record = callbacks.onPhaseComplete;
    callbacks.onPhaseComplete = (id) => {
      record(id);
      if (id === 'relay0CurrentPositive')
        afterForward.push(...(contacts[0]?.calibration?.points ?? []));
    };
    const answered = await runCalibration(
      unit,
      ENABLED_PHASES,
      callbacks,
      new AbortController().signal,
      { clock, phases },
    );
    expect(afterForward).toEqual(forward);
    expect(answered).toBe(outcome.results);
    expect(Object.keys(answered)).toEqual([
      'dac',
      'adc_positive',
      'adc_negative',
      'dut_psu',
      'relays',
      'usb',
    ]);
    expect(ocpDuring).toEqual([0.1, 0.1]);
    expect(jig.supply.state().ocpAmps).toBe(2);
    const calibration = answered.relays?.[0]?.calibration;
    expect(calibration?.channel).toBe(0);
    expect(calibration?.points).toEqual([...forward, ...reverse]);
    expect(calibration?.max_error).toBeCloseTo(0.03);
    expect(calibration?.avg_error).toBeCloseTo((0.01 + 0.02 + 0.03) / 3);
    // The slot resets the bench before each of the eight phases, and the clean-up once more.
    expect(instruments.calls.filter((c) => c.cmd === 'relay_board_open_all')).toHaveLength(9);
    expectBenchSafe();
  });

  test('a switched-off phase is skipped, its bench reset still made', async () => {
    const ran: string[] = [];
    const { unit } = recordingUnit();
    const { callbacks, events } = recordingCallbacks();
    await runCalibration(unit, only({ usb: true }), callbacks, new AbortController().signal, {
      clock,
      phases: { usb: async () => (ran.push('usb'), []) },
    });
    expect(ran).toEqual(['usb']);
    expect(events).toEqual(['start setup', 'done setup', 'start usb', 'done usb', 'complete']);
    expect(instruments.calls.filter((c) => c.cmd === 'relay_board_open_all')).toHaveLength(9);
  });

  test.each<[string, Partial<PhaseSwitches>, Partial<PhaseRunners>, string]>([
    [
      'relay 0 without the contact test',
      { relay0CurrentPositive: true },
      {},
      'Relay 0 current calibration requires relay contact testing to be enabled',
    ],
    [
      'relay 0 points without a relay 0 contact result',
      { relays: true, relay0CurrentPositive: true },
      {
        relays: async () => [],
        relay0CurrentPositive: async () => [{ set: 0.1, measured: 0.1, reading: 0.1 }],
      },
      'Relay 0 current calibration requires an existing Relay 0 contact result',
    ],
  ])('%s fails the run', async (_name, switches, phases, text) => {
    const { unit } = recordingUnit();
    const { callbacks } = recordingCallbacks();
    await expect(
      runCalibration(unit, only(switches), callbacks, new AbortController().signal, {
        clock,
        phases,
      }),
    ).rejects.toThrow(text);
    expectBenchSafe();
  });

  test('the switch check comes before anything reaches the bench', async () => {
    const { unit, calls } = recordingUnit();
    const { callbacks, events } = recordingCallbacks();
    await expect(
      runCalibration(
        unit,
        only({ relay0CurrentNegative: true }),
        callbacks,
        new AbortController().signal,
      ),
    ).rejects.toThrow('Relay 0 current calibration requires relay contact testing to be enabled');
    expect([instruments.calls, calls, events]).toEqual([[], [], []]);
  });
});

describe('tearing the run logging down', () => {
  test('fails a completed run after its clean-up', async () => {
    teardown.failure = new Error('sink busy');
    const { unit, calls } = recordingUnit();
    const { callbacks, events } = recordingCallbacks();
    const run = runCalibration(unit, only({}), callbacks, new AbortController().signal, { clock });
    await expect(run).rejects.toThrow('sink busy');
    expect(events).toEqual(['start setup', 'done setup', 'complete']);
    expect(calls).toHaveLength(3);
    expectBenchSafe();
  });

  test('after a failed run is one warning that names both', async () => {
    teardown.failure = new Error('sink busy');
    const { unit } = recordingUnit();
    const { callbacks, logs } = recordingCallbacks();
    const run = runCalibration(unit, only({ usb: true }), callbacks, new AbortController().signal, {
      clock,
      phases: { usb: () => Promise.reject(new Error('USB0 enable failed: gone')) },
    });
    await expect(run).rejects.toThrow('USB0 enable failed: gone');
    expect(logs.filter((line) => line.startsWith('warn'))).toEqual([
      'warn Cleanup after USB0 enable failed: gone also failed to teardown calibration logging: sink busy',
    ]);
  });
});
