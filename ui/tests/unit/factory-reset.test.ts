import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DeviceClient, type KX4800Device } from '$lib/device';
import { createDeviceStore, type DeviceStore } from '$lib/stores/devices.svelte';
import { systemClock, type Clock } from '$lib/utils/clock';
import { adoptVerifiedDevice } from '../../routes/factory-reset/adopt';
import { matchDevice } from '../../routes/factory-reset/match-device';
import { describeResetFailure, sendFactoryReset } from '../../routes/factory-reset/reset-request';
import { expectedHostname, validateSerial } from '../../routes/factory-reset/serial';
import {
  FactoryResetForm,
  noUnitSelected,
  submitFactoryReset,
} from '../../routes/factory-reset/submission.svelte';
import { waitForDiscovery, waitForReconnect } from '../../routes/factory-reset/watchers';
import { FakeUnit, useFakeUnit } from '../support/fake-unit';

const fake = useFakeUnit();

/** A stand-in handle: the watchers and the store only read its address and identity. */
const handle = (host: string, hostname: string, serial: string) =>
  ({ host, info: { hostname, serial_number: serial } }) as DeviceClient;
const booting = (hostname: string): KX4800Device => ({ ips: ['10.0.0.9'], hostname, port: 8080 });

const lengthMessage =
  'Serial number must be exactly 13 digits: 7-digit model prefix + 6-digit serial.';
const digitsMessage = 'Serial number must contain only digits.';
const timedOutDiscovery =
  'Timed out waiting for KX4816Q-000022 to appear in discovered devices after factory reset.';
const timedOutReconnect =
  'Timed out waiting for KX4816Q-000022 to return after factory reset. Verify the device is powered, connected to the network, and discoverable by its new hostname.';

/** Fake time for the clock seam; real I/O (the fake unit) still runs. */
function useFakeTime() {
  beforeEach(() => void vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] }));
  afterEach(() => void vi.useRealTimers());
}
const elapsed = (start: number) => Date.now() - start;

/** Lets real I/O run while fake time stands still, until `done` holds. */
async function until(done: () => boolean): Promise<void> {
  for (const end = performance.now() + 10_000; !done() && performance.now() < end;)
    await new Promise((resolve) => setImmediate(resolve));
  expect(done()).toBe(true);
}

describe('serial numbers', () => {
  test.for([
    ['  5829147000022  ', { valid: true, serial: '5829147000022' }],
    ['582914700002', { valid: false, message: lengthMessage }],
    ['58291470000222', { valid: false, message: lengthMessage }],
    ['', { valid: false, message: lengthMessage }],
    // Length is checked first, then the digits, then the prefix.
    ['58291470000x', { valid: false, message: lengthMessage }],
    ['582914700002x', { valid: false, message: digitsMessage }],
    ['58291 7000022', { valid: false, message: digitsMessage }],
    ['１２３4567000022', { valid: false, message: digitsMessage }],
    ['x234567000022', { valid: false, message: digitsMessage }],
    [
      '1234567000022',
      {
        valid: false,
        message: 'Unknown model prefix 1234567. Known prefix: 5829147 (KX4816Q).',
      },
    ],
  ] as const)('%j → %j', ([text, check]) => {
    expect(validateSerial(text)).toEqual(check);
  });

  test('the host name after the reset is the model and the unit part', () => {
    expect(expectedHostname('5829147000022')).toBe('KX4816Q-000022');
    expect(expectedHostname(' 5829147123456 ')).toBe('KX4816Q-123456');
    expect(() => expectedHostname('1234567000022')).toThrow('Unknown model prefix 1234567.');
  });
});

describe('matchDevice', () => {
  const byName = handle('10.0.0.2', 'KX4816Q-000022', '5829147000999');
  const bySerial = handle('10.0.0.3', 'KX4816Q-000777', '5829147000022');
  test.for([
    ['the host name wins over an earlier serial match', [bySerial, byName], byName],
    ['the serial number when no host name matches', [undefined, bySerial], bySerial],
    ['nothing when neither matches', [handle('h', 'KX4816Q-000001', '1')], undefined],
    ['exact comparison only', [handle('h', 'kx4816q-000022', ' 5829147000022')], undefined],
  ] as const)('%s', ([, devices, expected]) => {
    expect(matchDevice(devices, 'KX4816Q-000022', '5829147000022')).toBe(expected);
  });
});

describe('describeResetFailure', () => {
  const json = (status: number, statusText: string, body: string) =>
    new Response(body, {
      status,
      statusText,
      headers: { 'content-type': 'application/json; charset=utf-8' },
    });
  test.for([
    [
      'a unit error without path gives two lines',
      json(
        409,
        'Conflict',
        '{"message":"Unit is calibrating","code":"BUSY","suggestion":"Wait for the run"}',
      ),
      'Unit is calibrating (BUSY)\nSuggestion: Wait for the run',
    ],
    [
      'a numeric code, an empty suggestion and a path',
      json(400, 'Bad Request', '{"message":"No","code":42,"suggestion":"","path":"/x"}'),
      'No (42)\nPath: /x',
    ],
    ['a message alone', json(400, 'Bad Request', '{"message":"No","code":null}'), 'No'],
    [
      'JSON without a text message, written back compact',
      json(503, 'Service Unavailable', '{ "error" : [1, 2] }'),
      'Factory reset request failed with HTTP 503 Service Unavailable: {"error":[1,2]}',
    ],
    [
      'JSON null',
      json(503, 'Service Unavailable', 'null'),
      'Factory reset request failed with HTTP 503 Service Unavailable: null',
    ],
    [
      'broken JSON gives the base text',
      json(502, 'Bad Gateway', '{"message":'),
      'Factory reset request failed with HTTP 502 Bad Gateway',
    ],
    [
      'a text body',
      new Response('locked', { status: 423, statusText: 'Locked' }),
      'Factory reset request failed with HTTP 423 Locked: locked',
    ],
    [
      'an empty body that is not JSON gives the base text alone',
      new Response('', { status: 500, statusText: 'Internal Server Error' }),
      'Factory reset request failed with HTTP 500 Internal Server Error',
    ],
  ] as const)('%s', async ([, response, text]) => {
    expect(await describeResetFailure(response)).toBe(text);
  });
});

describe('sendFactoryReset', () => {
  useFakeTime();
  const resets = () => fake().requestsTo('/management/factory_reset');

  /** The clock seam, keeping the signal of every sleep so a test sees the timer cleared. */
  const signals: (AbortSignal | undefined)[] = [];
  const clock: Clock = {
    now: () => systemClock.now(),
    sleep: (ms, signal) => {
      signals.push(signal);
      return systemClock.sleep(ms, signal);
    },
  };
  const timerCleared = () => signals.length > 0 && signals.every((signal) => signal?.aborted);
  beforeEach(() => void (signals.length = 0));

  test('posts the trimmed serial with a JSON content type and no session header', async () => {
    await sendFactoryReset(fake().address, ' 5829147000022 ', { clock });
    const [sent] = resets();
    expect(sent?.method).toBe('POST');
    expect(sent?.body.toString()).toBe('{"confirm":true,"serial_number":"5829147000022"}');
    expect(sent?.headers['content-type']).toBe('application/json');
    expect(sent?.headers['x-kx4800-session']).toBeUndefined();
    expect(timerCleared()).toBe(true);
  });

  test('any 2xx is accepted; another status fails with the unit’s reason', async () => {
    fake().script('POST', '/management/factory_reset', { status: 202, body: '', times: 1 });
    await sendFactoryReset(fake().address, '5829147000022', { clock });
    fake().script('POST', '/management/factory_reset', {
      status: 409,
      body: { code: 'BUSY', message: 'Calibrating', suggestion: 'Wait', path: '' },
    });
    await expect(sendFactoryReset(fake().address, '5829147000022', { clock })).rejects.toThrow(
      /^Calibrating \(BUSY\)\nSuggestion: Wait$/,
    );
    expect(timerCleared()).toBe(true);
  });

  test('a dropped or refused connection counts as accepted', async () => {
    fake().script('POST', '/management/factory_reset', { drop: true });
    await sendFactoryReset(fake().address, '5829147000022', { clock });
    const gone = await FakeUnit.start();
    await gone.close();
    await sendFactoryReset(gone.address, '5829147000022', { clock });
    expect(timerCleared()).toBe(true);
  });

  test('no answer within 10000 ms counts as accepted, and the request is abandoned', async () => {
    fake().script('POST', '/management/factory_reset', { hang: true });
    let settled = false;
    const sending = sendFactoryReset(fake().address, '5829147000022').then(() => (settled = true));
    await until(() => resets().length === 1);
    await vi.advanceTimersByTimeAsync(9999);
    await new Promise((resolve) => setImmediate(resolve));
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => settled);
    await sending;
  });
});

describe('waitForReconnect', () => {
  useFakeTime();

  test('reopens the bare new host name every 2000 ms until it answers', async () => {
    const start = Date.now();
    const attempts: [string, number][] = [];
    const unit = handle('KX4816Q-000022', 'KX4816Q-000022', '5829147000022');
    const open = async (address: string) => {
      attempts.push([address, elapsed(start)]);
      if (attempts.length < 3) throw new TypeError('Failed to fetch');
      return unit;
    };
    const waiting = waitForReconnect('KX4816Q-000022', { open });
    await vi.advanceTimersByTimeAsync(4000);
    expect(await waiting).toBe(unit);
    expect(attempts).toEqual([
      ['KX4816Q-000022', 0],
      ['KX4816Q-000022', 2000],
      ['KX4816Q-000022', 4000],
    ]);
  });

  test('gives up at 180000 ms with the last error', async () => {
    const start = Date.now();
    let failures = 0;
    const open = async () => {
      throw new Error(`refused #${++failures}`);
    };
    const outcome = waitForReconnect('KX4816Q-000022', { open }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(179_999);
    expect(failures).toBe(90);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(`${timedOutReconnect} Last error: refused #91`);
    expect(elapsed(start)).toBe(180_000);
  });

  test('never pauses past the deadline; slow attempts count against it', async () => {
    const start = Date.now();
    const attempts: number[] = [];
    const slowOpen = async (): Promise<DeviceClient> => {
      attempts.push(elapsed(start));
      await new Promise((resolve) => setTimeout(resolve, 1500));
      throw new Error('timed out');
    };
    const slow = waitForReconnect('KX4816Q-000022', { open: slowOpen, timeoutMs: 5000 });
    const outcome = slow.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await outcome).toBe(`${timedOutReconnect} Last error: timed out`);
    expect(attempts).toEqual([0, 3500]);

    attempts.length = 0;
    const begin = Date.now();
    const quickOpen = async (): Promise<DeviceClient> => {
      attempts.push(elapsed(begin));
      throw 'not an error object';
    };
    const quick = waitForReconnect('KX4816Q-000022', { open: quickOpen, timeoutMs: 3000 });
    const text = quick.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await text).toBe(timedOutReconnect);
    expect(attempts).toEqual([0, 2000, 3000]);
  });
});

describe('waitForDiscovery', () => {
  useFakeTime();
  let store: DeviceStore;
  beforeEach(() => (store = createDeviceStore()));
  const old = handle('10.0.0.7:8080', 'KX4816Q-000041', '5829147000041');

  test('a held handle with the submitted serial is found at the first look, but never the ignored one', async () => {
    const sameSerial = handle('10.0.0.7:8080', 'KX4816Q-000041', '5829147000022');
    const twin = handle('10.0.0.7:8080', 'KX4816Q-000041', '5829147000022');
    store.selected = sameSerial;
    store.devices = [old, twin];
    const found = waitForDiscovery('KX4816Q-000022', '5829147000022', {
      store,
      ignoredDevice: sameSerial,
    });
    expect(await found).toBe(twin);
  });

  test('a handle with the new host name wins over one with the serial', async () => {
    const bySerial = handle('10.0.0.8:8080', 'KX4816Q-000041', '5829147000022');
    const byName = handle('KX4816Q-000022.local:8080', 'KX4816Q-000022', '5829147000022');
    store.selected = old;
    store.devices = [old, bySerial, byName];
    expect(
      await waitForDiscovery('KX4816Q-000022', '5829147000022', { store, ignoredDevice: old }),
    ).toBe(byName);
  });

  test('looks every 500 ms, selected first, until the shell opens the returning unit', async () => {
    const start = Date.now();
    store.selected = old;
    store.devices = [old];
    let found: DeviceClient | undefined;
    void waitForDiscovery('KX4816Q-000022', '5829147000022', { store, ignoredDevice: old }).then(
      (device) => (found = device),
    );
    await vi.advanceTimersByTimeAsync(1200);
    const returned = handle('10.0.0.7:8080', 'KX4816Q-000022', '5829147000022');
    store.devices = [returned];
    await vi.advanceTimersByTimeAsync(299);
    expect(found).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(found).toBe(returned);
    expect(elapsed(start)).toBe(1500);
  });

  test('gives up at 180000 ms', async () => {
    store.selected = old;
    const outcome = waitForDiscovery('KX4816Q-000022', '5829147000022', { store }).catch(
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(180_000);
    expect(await outcome).toBe(timedOutDiscovery);
  });
});

describe('adoptVerifiedDevice', () => {
  test('puts the unit first and selected, and drops what stood for it before', () => {
    const store = createDeviceStore();
    const unit = handle('KX4816Q-000022', 'KX4816Q-000022', '5829147000022');
    const oldAddress = handle('10.0.0.7:8080', 'KX4816Q-000041', '5829147000041');
    const sameAddress = handle('KX4816Q-000022', 'KX4816Q-000099', '5829147000099');
    const sameName = handle('10.0.0.8:8080', 'KX4816Q-000022', '5829147000088');
    const sameSerial = handle('10.0.0.9:8080', 'KX4816Q-000077', '5829147000022');
    const other = handle('10.0.0.5:8080', 'KX4816Q-000005', '5829147000005');
    const another = handle('10.0.0.6:8080', 'KX4816Q-000006', '5829147000006');
    store.devices = [other, oldAddress, sameAddress, unit, sameName, sameSerial, another];
    store.selected = oldAddress;
    store.bootingDevices = [booting('KX4816Q-000022'), booting('KX4816Q-000006'), booting('X')];

    adoptVerifiedDevice(unit, '10.0.0.7:8080', 'KX4816Q-000006', store);
    expect(store.devices).toEqual([unit, other, another]);
    expect(store.devices[0]).toBe(unit);
    expect(store.selected).toBe(unit);
    expect(store.bootingDevices).toEqual([booting('X')]);
  });
});

describe('submitFactoryReset', () => {
  useFakeTime();
  let store: DeviceStore;
  let old: DeviceClient;
  beforeEach(async () => {
    store = createDeviceStore();
    old = await DeviceClient.open(fake().address, { readonly: true });
    store.devices = [old];
    store.selected = old;
  });
  const returned = () => handle(fake().address, 'KX4816Q-000022', '5829147000022');
  const resets = () => fake().requestsTo('/management/factory_reset');
  const never = () => new Promise<DeviceClient>(() => {});
  const submitted = () => {
    const event = new Event('submit', { cancelable: true });
    return { event, prevented: () => event.defaultPrevented };
  };

  test('the unit resets, reboots and is found in the store: verified and adopted', async () => {
    const form = new FactoryResetForm({ store, open: never });
    form.input = ' 5829147000022 ';
    expect(form.preview).toBe('KX4816Q-000022');
    expect(form.canSubmit).toBe(true);
    const { event, prevented } = submitted();
    const done = submitFactoryReset(form, event);
    expect(prevented()).toBe(true);
    expect(form.state).toBe('submitting');
    expect(form.busy).toBe(true);
    expect([form.requestHost, form.submittedSerial, form.expectedHostname]).toEqual([
      fake().address,
      '5829147000022',
      'KX4816Q-000022',
    ]);
    await until(() => form.state === 'rebooting');
    expect(resets()[0]?.body.toString()).toContain('"serial_number":"5829147000022"');

    // A second submission while busy sends nothing.
    await submitFactoryReset(form);
    expect(resets()).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(1000);
    const unit = returned();
    store.devices = [...store.devices, unit];
    store.bootingDevices = [booting('KX4816Q-000022')];
    await vi.advanceTimersByTimeAsync(500);
    await done;
    expect(form.state).toBe('verified');
    expect(form.verifiedDevice).toBe(unit);
    expect(store.devices).toEqual([unit]);
    expect(store.selected).toBe(unit);
    expect(store.bootingDevices).toEqual([]);
    expect(form.canSubmit).toBe(false);
  });

  test('the unit answers again at its new host name: the reconnect watcher decides', async () => {
    const unit = returned();
    const opened: string[] = [];
    const open = async (address: string) => {
      opened.push(address);
      if (opened.length < 2) throw new TypeError('Failed to fetch');
      return unit;
    };
    const form = new FactoryResetForm({ store, open });
    form.input = '5829147000022';
    const done = submitFactoryReset(form);
    await until(() => form.state === 'rebooting');
    await vi.advanceTimersByTimeAsync(2000);
    await done;
    expect(form.state).toBe('verified');
    expect(opened).toEqual(['KX4816Q-000022', 'KX4816Q-000022']);
    expect(store.selected).toBe(unit);
  });

  test('the first watcher to finish decides, even when it timed out', async () => {
    const form = new FactoryResetForm({ store, open: never });
    form.input = '5829147000022';
    const done = submitFactoryReset(form);
    await until(() => form.state === 'rebooting');
    await vi.advanceTimersByTimeAsync(179_999);
    expect(form.state).toBe('rebooting');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(form.state).toBe('failed');
    expect(form.error).toBe(timedOutDiscovery);
    expect(store.selected).toBe(old);
    expect(form.canSubmit).toBe(true);
  });

  test('the loser runs on to its own end, and its late find changes nothing', async () => {
    let attempts = 0;
    const open = async (): Promise<DeviceClient> => {
      attempts += 1;
      throw new Error('refused');
    };
    const form = new FactoryResetForm({ store, open });
    form.input = '5829147000022';
    const done = submitFactoryReset(form);
    await until(() => form.state === 'rebooting');
    const unit = returned();
    store.devices = [old, unit];
    await vi.advanceTimersByTimeAsync(500);
    await done;
    expect(form.state).toBe('verified');
    expect(attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(attempts).toBe(6);
    await vi.advanceTimersByTimeAsync(180_000);
    expect(attempts).toBe(91);
    expect(form.state).toBe('verified');
    expect(form.error).toBeUndefined();
  });

  test('a refusal shows the unit’s reason and starts no watcher', async () => {
    fake().script('POST', '/management/factory_reset', {
      status: 409,
      body: {
        code: 'CALIBRATING',
        message: 'Calibration runs',
        suggestion: 'Stop it first',
        path: '',
      },
    });
    const open = vi.fn(never);
    const form = new FactoryResetForm({ store, open });
    form.input = '5829147000022';
    await submitFactoryReset(form);
    expect(form.state).toBe('failed');
    expect(form.error).toBe('Calibration runs (CALIBRATING)\nSuggestion: Stop it first');
    expect(open).not.toHaveBeenCalled();
    expect(store.selected).toBe(old);
  });

  test('no answer within 10 s leads to rebooting', async () => {
    fake().script('POST', '/management/factory_reset', { hang: true });
    const form = new FactoryResetForm({ store, open: never });
    form.input = '5829147000022';
    void submitFactoryReset(form);
    await until(() => resets().length === 1);
    await vi.advanceTimersByTimeAsync(9999);
    expect(form.state).toBe('submitting');
    await vi.advanceTimersByTimeAsync(1);
    await until(() => form.state === 'rebooting');
  });

  test('an invalid serial or no selected unit fails at once, sends nothing, keeps the target', async () => {
    fake().script('POST', '/management/factory_reset', { status: 500, body: '' });
    const form = new FactoryResetForm({ store, open: never });
    form.input = '5829147000022';
    await submitFactoryReset(form);
    expect(form.error).toBe('Factory reset request failed with HTTP 500 Internal Server Error');
    const target = [form.requestHost, form.submittedSerial, form.expectedHostname];

    form.input = '582914700002x';
    expect(form.invalid).toBe(true);
    expect(form.canSubmit).toBe(false);
    await submitFactoryReset(form);
    expect([form.state, form.error]).toEqual(['failed', digitsMessage]);

    form.input = '5829147000033';
    store.selected = undefined;
    expect(form.canSubmit).toBe(false);
    await submitFactoryReset(form);
    expect([form.state, form.error]).toEqual(['failed', noUnitSelected]);
    expect([form.requestHost, form.submittedSerial, form.expectedHostname]).toEqual(target);
    expect(form.showTarget).toBe(true);
    expect(resets()).toHaveLength(1);
  });
});
