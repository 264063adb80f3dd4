import { describe, expect, test, vi } from 'vitest';
import { DeviceApiError, DeviceClient, type SessionState } from '$lib/device';
import { createCalibrationRunStore } from '$lib/stores/calibration-run.svelte';
import type { Clock } from '$lib/utils/clock';
import type { RunCallbacks } from '../../../routes/calibration/engine/run';
import {
  startCalibration,
  stopCalibration,
  type RunFunction,
  type StartPorts,
} from '../../../routes/calibration/engine/start';
import { useFakeUnit } from '../../support/fake-unit';

const clock: Clock = { now: () => 1_700_000_000_000, sleep: async () => {} };

const unitRefusal = (code: string) =>
  new DeviceApiError({ code, message: 'refused', suggestion: 'open a session', path: '/x' });

/** Fails its first `times` calls with `error`, then answers. */
function failing(times: number, error: unknown) {
  let calls = 0;
  return vi.fn(async () => {
    calls += 1;
    if (calls <= times) throw error;
    return { enabled: true, loaded: true };
  });
}

/** The handle a run gets: only what the run's start and the fake runs below touch. */
function sessionHandle(
  overrides: { disable?: () => Promise<unknown>; enable?: () => Promise<unknown> } = {},
) {
  return {
    host: '127.0.0.1:1',
    info: { serial_number: '5829147000042' },
    token: 'token-1',
    management: {
      disable_calibration: vi.fn(overrides.disable ?? (async () => ({ enabled: false }))),
      enable_calibration: vi.fn(overrides.enable ?? (async () => ({ enabled: true }))),
    },
  };
}

type Handle = ReturnType<typeof sessionHandle>;

/** A selected unit whose session state the test decides, and the ports around it. */
function setup(
  options: {
    state?: () => Promise<SessionState>;
    holder?: SessionState;
    answer?: boolean;
    handle?: Handle;
    open?: StartPorts['open'];
    run?: RunFunction;
  } = {},
) {
  const store = createCalibrationRunStore();
  const handle = options.handle ?? sessionHandle();
  const confirmTakeover = vi.fn(async () => options.answer ?? true);
  const open = vi.fn(options.open ?? (async () => handle as unknown as DeviceClient));
  const run = vi.fn<RunFunction>(
    options.run ??
      (async (_unit, _switches, callbacks) => {
        callbacks.onPhaseStart('setup');
        callbacks.onPhaseComplete('setup');
        callbacks.onComplete({});
        return {};
      }),
  );
  const selected = {
    host: '127.0.0.1:1',
    session: { state: options.state ?? (async () => ({ active: false })) },
  } as unknown as DeviceClient;
  const ports: StartPorts = {
    confirmTakeover,
    devices: { selected },
    holder: { state: options.holder },
    open,
    clock,
    store,
    run,
  };
  return { store, handle, confirmTakeover, open, run, ports };
}

const messages = (store: { logs: { level: string; message: string }[] }) =>
  store.logs.map((entry) => `${entry.level} ${entry.message}`);

describe('taking the unit', () => {
  const active: SessionState = { active: true, kind: 'remote', label: 'bench laptop' };
  const unreachable = async (): Promise<SessionState> => {
    throw new Error('timeout');
  };

  test.each([
    [
      'the unit reports a holder, the operator declines',
      { state: async () => active, answer: false },
      true,
      false,
    ],
    [
      'the unit reports a holder, the operator agrees',
      { state: async () => active, answer: true },
      true,
      true,
    ],
    ['the unit reports no holder', { state: async () => ({ active: false }) }, false, true],
    ['the unit cannot say, the shell knows of none', { state: unreachable }, false, true],
    [
      'the unit cannot say, the shell knows a holder',
      { state: unreachable, holder: active, answer: false },
      true,
      false,
    ],
  ])('%s', async (_name, options, asked, opened) => {
    const { store, confirmTakeover, open, run, ports } = setup(options);
    await startCalibration(ports);
    expect(confirmTakeover).toHaveBeenCalledTimes(asked ? 1 : 0);
    if (asked) expect(confirmTakeover).toHaveBeenCalledWith(active);
    expect(open).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) {
      expect(open).toHaveBeenCalledWith('127.0.0.1:1', { label: 'interface calibration' });
      expect(run).toHaveBeenCalledTimes(1);
      expect(store.status).toBe('done');
    } else {
      expect([store.status, store.logs, store.error]).toEqual(['idle', [], null]);
    }
  });

  test('a unit that cannot be opened: the failure text, one log line, nothing else', async () => {
    const { store, run, ports } = setup({
      open: async () => {
        throw new Error('connection refused');
      },
    });
    await startCalibration(ports);
    const text = 'Failed to open device for calibration: connection refused';
    expect([store.status, store.error]).toEqual(['error', text]);
    expect(messages(store)).toEqual([`error ${text}`]);
    expect(store.phases.every((phase) => phase.status === 'pending')).toBe(true);
    expect(run).not.toHaveBeenCalled();
  });

  describe('a unit without sessions', () => {
    const fake = useFakeUnit();

    test.each([404, 405])('answering %i: the run goes on without a token', async (status) => {
      fake().script('POST', '/session/open', { status, body: 'no sessions' });
      let runUnit: DeviceClient | undefined;
      const { store, ports } = setup({
        open: DeviceClient.open,
        run: async (unit, _switches, callbacks) => {
          runUnit = unit;
          callbacks.onComplete({});
          return {};
        },
      });
      ports.devices = { selected: await DeviceClient.open(fake().address, { readonly: true }) };
      await startCalibration(ports);
      expect(runUnit?.token).toBeUndefined();
      expect(runUnit?.sessionSupported).toBe(false);
      const patches = fake().requestsTo('/management/calibration/state');
      expect(patches.map((r) => JSON.parse(r.body.toString()))).toEqual([
        { enabled: false },
        { enabled: true },
      ]);
      expect(patches.every((r) => r.headers['x-kx4800-session'] === undefined)).toBe(true);
      expect([store.status, store.error, store.serialNumber]).toEqual([
        'done',
        null,
        fake().state.info.serial_number,
      ]);
    });
  });
});

describe('switching the corrections off and on', () => {
  test('a run that completes logs both switches around its own lines', async () => {
    const { store, handle, ports } = setup({
      run: async (unit, _switches, callbacks) => {
        callbacks.createReporter('dac').log('info', 'phase line');
        callbacks.onComplete({});
        return {};
      },
    });
    await startCalibration(ports);
    expect(messages(store)).toEqual([
      'info Disabling KX4800 calibration corrections before measurement',
      'info KX4800 calibration corrections disabled',
      'info phase line',
      'info KX4800 calibration corrections re-enabled',
    ]);
    expect(store.logs.every((entry) => entry.timestamp === clock.now())).toBe(true);
    expect(handle.management.enable_calibration).toHaveBeenCalledTimes(1);
  });

  test('a call failing once leaves no trace', async () => {
    const handle = sessionHandle({ disable: failing(1, new TypeError('fetch failed')) });
    const { store, ports } = setup({ handle });
    await startCalibration(ports);
    expect(handle.management.disable_calibration).toHaveBeenCalledTimes(2);
    expect([store.status, store.error]).toEqual(['done', null]);
    expect(store.logs.every((entry) => entry.level === 'info')).toBe(true);
  });

  test.each([
    ['fails twice', new Error('timeout'), 2],
    ['answers "DEVICE_NOT_OPEN"', unitRefusal('DEVICE_NOT_OPEN'), 1],
  ])(
    'switching off %s: no run, the corrections still switched on',
    async (_name, error, attempts) => {
      const handle = sessionHandle({ disable: failing(2, error) });
      const { store, run, ports } = setup({ handle });
      await startCalibration(ports);
      const text = `Failed to disable KX4800 calibration corrections: ${error.message}`;
      expect(handle.management.disable_calibration).toHaveBeenCalledTimes(attempts);
      expect(run).not.toHaveBeenCalled();
      expect(handle.management.enable_calibration).toHaveBeenCalledTimes(1);
      expect([store.status, store.error]).toEqual(['error', text]);
      expect(messages(store)).toEqual([
        'info Disabling KX4800 calibration corrections before measurement',
        `error ${text}`,
      ]);
    },
  );

  const secondary =
    'error Secondary failure: Failed to re-enable KX4800 calibration corrections: unit gone';

  test.each<
    [string, (callbacks: RunCallbacks) => Promise<never | object>, string, string | null, string]
  >([
    [
      'after "done" keeps "done" with the error',
      async (callbacks) => {
        callbacks.onComplete({});
        return {};
      },
      'done',
      'Failed to re-enable KX4800 calibration corrections: unit gone',
      'error Failed to re-enable KX4800 calibration corrections: unit gone',
    ],
    [
      'after a stop is a secondary failure',
      async (callbacks) => {
        stopCalibration();
        callbacks.onStopped({});
        return {};
      },
      'stopped',
      null,
      secondary,
    ],
    [
      'after a failed run is a secondary failure',
      async (callbacks) => {
        const error = new Error('Gross error');
        callbacks.onError(error);
        throw error;
      },
      'error',
      'Gross error',
      secondary,
    ],
  ])('re-enabling failing %s', async (_name, body, status, error, lastLine) => {
    const handle = sessionHandle({ enable: failing(2, new Error('unit gone')) });
    const { store, ports } = setup({ handle, run: (_u, _s, callbacks) => body(callbacks) });
    await startCalibration(ports);
    expect(handle.management.enable_calibration).toHaveBeenCalledTimes(
      status === 'stopped' ? 1 : 2,
    );
    expect([store.status, store.error]).toEqual([status, error]);
    expect(messages(store).at(-1)).toBe(lastLine);
    expect(messages(store)).not.toContain('info KX4800 calibration corrections re-enabled');
  });

  test('a failed detection marks the Setup row and still switches the corrections on', async () => {
    const { store, handle, ports } = setup({
      run: async (_unit, _switches, callbacks) => {
        callbacks.onPhaseStart('setup');
        throw new Error('No device responded. Scanned: ');
      },
    });
    await startCalibration(ports);
    expect([store.status, store.error]).toEqual(['error', 'No device responded. Scanned: ']);
    expect(store.phases[0]?.status).toBe('error');
    expect(handle.management.enable_calibration).toHaveBeenCalledTimes(1);
    expect(messages(store).slice(-2)).toEqual([
      'error No device responded. Scanned: ',
      'info KX4800 calibration corrections re-enabled',
    ]);
  });
});

describe('while the clean-up still runs', () => {
  test('the outcome shows, the run stays busy, and no second run reaches the unit', async () => {
    let finishEnable: (() => void) | undefined;
    const handle = sessionHandle({
      // The first run's re-enabling waits for the test; later ones answer at once.
      enable: () =>
        finishEnable
          ? Promise.resolve({ enabled: true })
          : new Promise((resolve) => (finishEnable = () => resolve({ enabled: true }))),
    });
    const { store, open, ports } = setup({ handle });
    const first = startCalibration(ports);
    await vi.waitFor(() => expect(handle.management.enable_calibration).toHaveBeenCalled());
    expect([store.status, store.shownStatus, store.isBusy]).toEqual(['cleanup', 'done', true]);

    store.reset();
    expect([store.shownStatus, store.isBusy]).toEqual(['idle', true]);
    await startCalibration(ports);
    expect(open).toHaveBeenCalledTimes(1);

    finishEnable?.();
    await first;
    expect([store.status, store.isBusy, store.logs]).toEqual(['idle', false, []]);
    await startCalibration(ports);
    expect(open).toHaveBeenCalledTimes(2);
  });

  test('a takeover question left open does not block the next start, nor open a second session', async () => {
    const active: SessionState = { active: true, label: 'bench PC' };
    let answerFirst: (yes: boolean) => void = () => {};
    const first = setup({ state: async () => active });
    first.confirmTakeover.mockImplementationOnce(
      () => new Promise<boolean>((resolve) => (answerFirst = resolve)),
    );
    const pending = startCalibration(first.ports);
    await vi.waitFor(() => expect(first.confirmTakeover).toHaveBeenCalled());

    // The operator left the page mid-question and starts again from a new one.
    let finishRun: () => void = () => {};
    const second = setup({
      state: async () => active,
      run: async (_unit, _switches, callbacks) => {
        await new Promise<void>((resolve) => (finishRun = resolve));
        callbacks.onComplete({});
        return {};
      },
    });
    second.ports.store = first.store;
    const running = startCalibration(second.ports);
    await vi.waitFor(() => expect(second.run).toHaveBeenCalled());

    answerFirst(true);
    await pending;
    expect(first.open).not.toHaveBeenCalled();
    finishRun();
    await running;
    expect(first.store.status).toBe('done');
  });

  test('stop reaches the run under way and only that one', async () => {
    let seen: AbortSignal | undefined;
    const { store, ports } = setup({
      run: async (_unit, _switches, callbacks, signal) => {
        seen = signal;
        await new Promise((resolve) => signal.addEventListener('abort', resolve));
        callbacks.onStopped({});
        return {};
      },
    });
    stopCalibration(); // nothing under way: nothing happens
    const running = startCalibration(ports);
    await vi.waitFor(() => expect(seen).toBeDefined());
    stopCalibration();
    await running;
    expect([store.status, store.error]).toEqual(['stopped', null]);
    expect(seen?.aborted).toBe(true);
  });
});
