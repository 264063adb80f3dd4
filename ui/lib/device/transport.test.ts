import * as v from 'valibot';
import { describe, expect, onTestFinished, test, vi } from 'vitest';
import { useFakeUnit } from '../../tests/support/fake-unit';
import { clientRangeError, DeviceApiError, ReplyValidationError } from './errors';
import { callUrl, createRequest } from './transport';

const fake = useFakeUnit();
const request = (token?: string) => createRequest(fake().address, () => token);
const unitError = {
  code: 'DEVICE_NOT_OPEN',
  message: 'The device is not open',
  suggestion: 'Open it first',
  path: '/gpio/3',
};

describe('building a call', () => {
  test.each([
    ['http://10.0.0.7:8080/v0', '/management/info'],
    ['http://10.0.0.7:8080/v0/', 'management/info'],
    ['http://10.0.0.7:8080/v0//', '//management/info'],
  ])('%s + %s', (base, path) => {
    expect(callUrl(base, path)).toBe('http://10.0.0.7:8080/v0/management/info');
  });

  test('JSON content type, then the session header, then the operation headers win by name', async () => {
    fake().state.sessionToken = 't-1';
    await request('t-1')('/management/datetime', {
      method: 'POST',
      json: { epoch_seconds: 1 },
      headers: {
        'Content-Type': 'application/merge-patch+json',
        'X-Extra': 'yes',
        'X-Gone': undefined,
      },
      reply: 'none',
    });
    const [sent] = fake().requestsTo('/management/datetime');
    expect(sent?.headers['content-type']).toBe('application/merge-patch+json');
    expect(sent?.headers['x-kx4800-session']).toBe('t-1');
    expect(sent?.headers['x-extra']).toBe('yes');
    expect(sent?.headers).not.toHaveProperty('x-gone');
    expect(sent?.body.toString()).toBe('{"epoch_seconds":1}');
  });

  test('an operation header without a value removes an earlier one', async () => {
    await request('t-1')('/management/info', { headers: { 'x-kx4800-session': undefined } });
    expect(fake().requests[0]?.headers).not.toHaveProperty('x-kx4800-session');
  });

  test('raw bytes go unchanged and without a JSON content type', async () => {
    const bytes = new Uint8Array([0, 1, 2, 255]);
    await request()('/management/update/upload', { method: 'POST', raw: bytes });
    const [sent] = fake().requestsTo('/management/update/upload');
    expect([...(sent?.body ?? [])]).toEqual([0, 1, 2, 255]);
    expect(sent?.headers['content-type']).not.toBe('application/json');
  });
});

describe('reading a reply', () => {
  test.each([
    ['', null],
    ['false', null],
    ['0', null],
    ['""', null],
    ['null', null],
    ['busy', 'busy'],
    ['{"a":1}', { a: 1 }],
    ['[]', []],
    ['true', true],
    ['7', 7],
  ])('body %j is taken as %j', async (body, expected) => {
    fake().script('GET', '/x', { status: 200, body });
    expect(await request()('/x')).toEqual(expected);
  });

  test('a reply record drops other keys and fills defaults', async () => {
    const record = v.object({ a: v.number(), list: v.optional(v.array(v.number()), []) });
    fake().script('GET', '/x', { status: 200, body: { extra: true, a: 1 } });
    expect(await request()('/x', { reply: record })).toEqual({ a: 1, list: [] });
  });

  test('a reply that fails its record carries every finding and the reply', async () => {
    const record = v.object({ a: v.number(), b: v.string() });
    fake().script('GET', '/x', { status: 200, body: { a: 'one' } });
    const error = await request()('/x', { reply: record }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ReplyValidationError);
    const failed = error as ReplyValidationError;
    expect(failed.kind).toBe('validation');
    expect(failed.reply).toEqual({ a: 'one' });
    expect(failed.issues.map((i) => i.message)).toEqual([
      'Invalid type: Expected number but received "one"',
      'Invalid key: Expected "b" but received undefined',
    ]);
    expect(JSON.parse(failed.message)).toEqual(JSON.parse(JSON.stringify(failed.issues)));
  });
});

describe('refused calls', () => {
  const url = () => `http://${fake().address}/v0/management/info`;
  test.each([
    ['plain text', 503, 'busy', {}, 'busy'],
    [
      'a unit body without suggestion',
      500,
      { code: 'X', message: 'm', path: '/p' },
      {},
      '{"code":"X","message":"m","path":"/p"}',
    ],
    [
      'a number as code',
      500,
      { ...unitError, code: 7 },
      {},
      JSON.stringify({ ...unitError, code: 7 }),
    ],
    [
      'broken JSON',
      502,
      '{"code":',
      { 'Content-Type': 'application/json' },
      'Failed to parse response body',
    ],
  ])('%s gives the plain request error', async (_, status, body, headers, text) => {
    fake().script('GET', '/management/info', { status, body, headers });
    await expect(request()('/management/info')).rejects.toThrow(
      new Error(`API request to GET ${url()} failed with status ${status}: ${text}`),
    );
  });

  test('a JSON body that is a text is shown unchanged', async () => {
    fake().script('DELETE', '/management/info', {
      status: 500,
      body: JSON.stringify('gone'),
      headers: { 'Content-Type': 'application/json' },
    });
    await expect(request()('/management/info', { method: 'DELETE' })).rejects.toThrow(
      `API request to DELETE ${url()} failed with status 500: gone`,
    );
  });

  test('a unit error body gives DeviceApiError with its three lines', async () => {
    fake().script('GET', '/gpio/3', { status: 409, body: unitError });
    const error = await request()('/gpio/3').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DeviceApiError);
    expect(error).toMatchObject({
      code: 'DEVICE_NOT_OPEN',
      detail: 'The device is not open',
      suggestion: 'Open it first',
      path: '/gpio/3',
      name: 'Error',
    });
    expect((error as Error).message).toBe(
      'The device is not open (DEVICE_NOT_OPEN)\n    Suggestion: Open it first\n    Path: /gpio/3',
    );
  });

  test('a suggestion of two lines keeps its second line under the first', () => {
    const error = new DeviceApiError({ ...unitError, suggestion: 'Open it\nthen retry' });
    expect(error.message.split('\n')).toEqual([
      'The device is not open (DEVICE_NOT_OPEN)',
      '    Suggestion: Open it',
      `${' '.repeat(16)}then retry`,
      '    Path: /gpio/3',
    ]);
  });
});

describe('time-outs and lost connections', () => {
  test('a call slower than its time-out fails although the unit completes it, and is not resent', async () => {
    // The time-out fires once the unit has the call, and the unit finishes it only after that.
    const timeout = new AbortController();
    const timer = vi.spyOn(AbortSignal, 'timeout').mockReturnValue(timeout.signal);
    onTestFinished(() => timer.mockRestore());
    let finish!: () => void;
    fake().script('POST', '/management/datetime', {
      until: new Promise<void>((r) => (finish = r)),
    });
    const call = request()('/management/datetime', {
      method: 'POST',
      json: { epoch_seconds: 1000 },
      timeoutMs: 100,
    });
    await expect.poll(() => fake().requestsTo('/management/datetime')).toHaveLength(1);
    timeout.abort(new DOMException('The operation was aborted due to timeout', 'TimeoutError'));
    await expect(call).rejects.toThrow(/timeout|aborted/i);
    expect(timer).toHaveBeenCalledWith(100);
    finish();
    await expect.poll(() => fake().state.clockOffsetSeconds).toBeLessThan(0);
    expect(fake().requestsTo('/management/datetime')).toHaveLength(1);
  });

  test('a dropped connection is the platform error, passed on and not retried', async () => {
    fake().script('GET', '/management/info', { drop: true });
    const error = await request()('/management/info').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
    expect(fake().requestsTo('/management/info')).toHaveLength(1);
  });
});

describe('client range errors', () => {
  test.each([
    ['pin', 32, 32, 'Invalid GPIO pin 32', 'Use a pin number between 0 and 31', '/gpio/32'],
    [
      'pin-config',
      -1,
      32,
      'Invalid GPIO pin -1',
      'Use a pin number between 0 and 31',
      '/gpio/-1/config',
    ],
    ['dut', 1, 1, 'Invalid DUT id 1', 'Use a DUT ID between 0 and 0', '/power/dut/1'],
    ['usb', 3, 3, 'Invalid USB port 3', 'Use a USB port ID between 0 and 2', '/power/usb/3'],
  ] as const)('%s %i of %i', (resource, index, count, first, suggestion, path) => {
    expect(clientRangeError(resource, index, count).message).toBe(
      `${first} (RESOURCE_NOT_FOUND)\n    Suggestion: ${suggestion}\n    Path: ${path}`,
    );
  });
});
