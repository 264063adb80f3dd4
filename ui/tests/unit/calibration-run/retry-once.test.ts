import { describe, expect, test } from 'vitest';
import { DeviceApiError, type RequestFunction } from '$lib/device';
import { PowerApi } from '$lib/device/groups/power';
import { withRetryOnce } from '../../../routes/calibration/engine/retry-once';

const unitError = (code: string) =>
  new DeviceApiError({ code, message: 'refused', suggestion: 'none', path: '/x' });

/** A request function that fails the first `failures` calls with `error`, then answers. */
function scriptedFetch(failures: number, error: unknown, reply: unknown = {}) {
  const calls: { path: string; method: string }[] = [];
  const fetch = (async (path: string, call: { method?: string } = {}) => {
    calls.push({ path, method: call.method ?? 'GET' });
    if (calls.length <= failures) throw error;
    return reply;
  }) as RequestFunction;
  return { calls, fetch };
}

class Pin {
  reads = 0;
  constructor(private readonly fail: () => unknown) {}
  async read(): Promise<number> {
    this.reads += 1;
    const error = this.fail();
    if (error) throw error;
    return 1.25;
  }
}

class Gpio {
  readonly pins = new Map<number, Pin>();
  constructor(private readonly fail: () => unknown) {}
  analog(n: number): Pin {
    let pin = this.pins.get(n);
    if (!pin) this.pins.set(n, (pin = new Pin(this.fail)));
    return pin;
  }
}

describe('which failures are tried again', () => {
  test.each([
    ['a transport failure', new TypeError('fetch failed'), 2, 'ok'],
    ['a unit refusal with another code', unitError('CONFIGURATION_CONFLICT'), 2, 'ok'],
    ['"DEVICE_NOT_OPEN"', unitError('DEVICE_NOT_OPEN'), 1, 'DEVICE_NOT_OPEN'],
    ['"ACCESS_REVOKED"', unitError('ACCESS_REVOKED'), 1, 'ACCESS_REVOKED'],
  ])('%s once', async (_name, error, attempts, outcome) => {
    const { calls, fetch } = scriptedFetch(1, error, { enabled: true });
    const view = withRetryOnce({ power: new PowerApi(fetch, 2) }, new AbortController().signal);
    const result = view.power
      .usb(1)
      .reset()
      .then(
        () => 'ok',
        (e: DeviceApiError) => e.code,
      );
    expect(await result).toBe(outcome);
    expect(calls).toHaveLength(attempts);
  });

  test('a second failure is final, and is the error raised', async () => {
    let n = 0;
    const fail = () => new Error(`attempt ${++n}`);
    const view = withRetryOnce({ gpio: new Gpio(fail) }, new AbortController().signal);
    await expect(view.gpio.analog(4).read()).rejects.toThrow('attempt 2');
    expect(n).toBe(2);
  });

  test('nothing is retried once the stop is signalled, also for a call already in flight', async () => {
    const stop = new AbortController();
    const fail = () => {
      stop.abort();
      return new Error('lost');
    };
    const gpio = new Gpio(fail);
    const view = withRetryOnce({ gpio }, stop.signal);
    await expect(view.gpio.analog(0).read()).rejects.toThrow('lost');
    expect(gpio.pins.get(0)?.reads).toBe(1);
  });

  test('an operation that fails at once is tried again too', () => {
    let calls = 0;
    const handle = {
      check(n: number) {
        calls += 1;
        if (calls === 1) throw new Error('not yet');
        return n * 2;
      },
    };
    expect(withRetryOnce(handle, new AbortController().signal).check(21)).toBe(42);
    expect(calls).toBe(2);
  });
});

describe('the view', () => {
  test('an operation built on others of its object counts as one call', async () => {
    // enable() goes through configure(); were configure() retried inside enable(), two
    // failures would cost three requests and end in success.
    const { calls, fetch } = scriptedFetch(2, new Error('timeout'));
    const view = withRetryOnce({ power: new PowerApi(fetch, 2) }, new AbortController().signal);
    await expect(view.power.dut(0).enable(5)).rejects.toThrow('timeout');
    expect(calls).toEqual([
      { path: '/power/dut/0', method: 'PATCH' },
      { path: '/power/dut/0', method: 'PATCH' },
    ]);
  });

  test('the same object gives the same view; data passes unchanged', async () => {
    const info = { serial_number: '5829147000042', capabilities: { io: { count: 32 } } };
    const reply = { state: 'open' };
    const relays = { relay: (k: number) => ({ k, read: async () => reply }) };
    const gpio = new Gpio(() => undefined);
    const handle = { host: '10.0.0.7', info, gpio, relays, count: 3 };
    const view = withRetryOnce(handle, new AbortController().signal);

    expect(view.gpio).toBe(view.gpio);
    expect(view.gpio.analog(2)).toBe(view.gpio.analog(2));
    expect(view.gpio.analog(2)).not.toBe(gpio.analog(2));
    expect([view.host, view.info, view.count]).toEqual(['10.0.0.7', info, 3]);
    expect(view.info).toBe(info);
    expect(await view.relays.relay(5).read()).toBe(reply);
    expect(view.relays.relay(5).k).toBe(5);
  });
});
