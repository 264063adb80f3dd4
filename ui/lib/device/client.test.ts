import * as v from 'valibot';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { makeProject, useFakeUnit } from '../../tests/support/fake-unit';
import { DeviceClient } from './client';
import { DeviceApiError, ReplyValidationError } from './errors';

const fake = useFakeUnit();
const headerOf = (index: number) => fake().requests[index]?.headers['x-kx4800-session'];

describe('opening a unit', () => {
  test.each(['', '   ', undefined as unknown as string])(
    'address %j fails before any request',
    async (address) => {
      await expect(DeviceClient.open(address)).rejects.toThrow(
        'No device address provided. Pass a host from findDevices() or findLocalDevice().',
      );
      expect(fake().requests).toHaveLength(0);
    },
  );

  test('read-only sends one info read without a session header', async () => {
    const device = await DeviceClient.open(fake().address, { readonly: true });
    expect(fake().requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /v0/management/info',
    ]);
    expect(headerOf(0)).toBeUndefined();
    expect(device).toMatchObject({
      host: fake().address,
      token: undefined,
      sessionSupported: true,
    });
    expect(device.info.serial_number).toBe('5829147000123');
    expect(Object.keys(device).slice(0, 5)).toEqual([
      'host',
      'info',
      'token',
      'sessionSupported',
      'fetch',
    ]);
    expect(DeviceClient.apiVersion).toBe('0.5.0');
    expect(DeviceClient.isStandalone()).toBe(false);
  });

  test('with a session: the request body, and the token on every later call but none before', async () => {
    const device = await DeviceClient.open(fake().address, { label: 'interface calibration' });
    const open = fake().requestsTo('/session/open')[0];
    expect(JSON.parse(open?.body.toString() ?? '')).toEqual({
      kind: 'remote',
      label: 'interface calibration',
    });
    expect(open?.headers['x-kx4800-session']).toBeUndefined();
    expect(headerOf(0)).toBeUndefined();
    expect(device.token).toBe('token-1');
    await device.management.info();
    await device.session.state();
    expect([headerOf(2), headerOf(3)]).toEqual(['token-1', 'token-1']);
  });

  test.each([
    [{}, {}, { kind: 'remote' }],
    [
      { label: 'mine' },
      { defaultLabel: 'theirs', kind: 'project', project: 'p' },
      {
        kind: 'project',
        label: 'mine',
        project: 'p',
      },
    ],
    [{}, { defaultLabel: 'theirs' }, { kind: 'remote', label: 'theirs' }],
  ])('options %j with defaults %j ask for %j', async (options, defaults, body) => {
    await DeviceClient.openBase(fake().address, options, defaults);
    const open = fake().requestsTo('/session/open')[0];
    expect(JSON.parse(open?.body.toString() ?? '')).toEqual(body);
  });

  test.each([404, 405])(
    'a unit answering %i has no sessions, and no header is sent',
    async (status) => {
      fake().script('POST', '/session/open', { status, body: 'nope' });
      const device = await DeviceClient.open(fake().address);
      expect(device).toMatchObject({ token: undefined, sessionSupported: false });
      await device.management.getProjects();
      expect(headerOf(2)).toBeUndefined();
    },
  );

  test('a refusal with a unit body fails with DeviceApiError', async () => {
    fake().script('POST', '/session/open', {
      status: 409,
      body: { code: 'SESSION_HELD', message: 'Held', suggestion: 'Wait', path: '/session/open' },
    });
    await expect(DeviceClient.open(fake().address)).rejects.toBeInstanceOf(DeviceApiError);
  });

  test('a refusal with text fails with the plain request error for POST', async () => {
    fake().script('POST', '/session/open', { status: 409, body: 'held by someone' });
    await expect(DeviceClient.open(fake().address)).rejects.toThrow(
      `API request to POST http://${fake().address}/v0/session/open failed with status 409: held by someone`,
    );
  });

  test.each([
    ['no token', { granted: true }, v.ValiError],
    ['a number as token', { token: 5 }, v.ValiError],
    ['no JSON', 'token-1', SyntaxError],
  ])('a session reply with %s fails', async (_, body, kind) => {
    fake().script('POST', '/session/open', { status: 200, body });
    await expect(DeviceClient.open(fake().address)).rejects.toBeInstanceOf(kind);
  });

  test('an identity that fails its record fails the opening', async () => {
    fake().state.info.capabilities.io.count = 0;
    await expect(DeviceClient.open(fake().address, { readonly: true })).rejects.toBeInstanceOf(
      ReplyValidationError,
    );
  });

  test('a bare address gets the default port', async () => {
    const [host, port] = fake().address.split(':');
    expect(port).not.toBe('8080');
    await expect(DeviceClient.open(host!, { readonly: true })).rejects.toThrow();
    const device = await DeviceClient.open(`${host}:${port}`, { readonly: true });
    expect(device.host).toBe(fake().address);
  });
});

describe('reset', () => {
  test('resets the groups in order and stops at the first failure', async () => {
    const device = await DeviceClient.open(fake().address, { readonly: true });
    await device.reset();
    const order = ['/com/reset', '/hmi/reset', '/gpio/reset', '/power/reset', '/relays/reset'];
    expect(
      fake()
        .requests.slice(1)
        .map((r) => r.apiPath),
    ).toEqual(order);

    fake().requests.length = 0;
    fake().script('POST', '/gpio/reset', { status: 500, body: 'stuck' });
    await expect(device.reset()).rejects.toThrow(/gpio\/reset failed with status 500: stuck/);
    expect(fake().requests.map((r) => r.apiPath)).toEqual(order.slice(0, 3));
  });

  test('the groups take their counts from the identity', async () => {
    fake().state.info.capabilities.usb_ports = [
      { type: '3.0', count: 1 },
      { type: '2.0', count: 2 },
    ];
    const device = await DeviceClient.open(fake().address, { readonly: true });
    expect([device.gpio.count, device.power.usb_count, device.power.dut_count]).toEqual([32, 3, 1]);
    expect(device.events.host).toBe(fake().address);
  });
});

describe('management operations', () => {
  let device: DeviceClient;
  let timeouts: number[];
  beforeEach(async () => {
    fake().state.addProject(makeProject('Demo', { id: 'demo' }));
    fake().state.addLogLines('demo', [{ stream: 'stdout', line: 'hello' }]);
    device = await DeviceClient.open(fake().address, { readonly: true });
    fake().requests.length = 0;
    timeouts = [];
    const timeout = AbortSignal.timeout.bind(AbortSignal);
    vi.spyOn(AbortSignal, 'timeout').mockImplementation((ms) => {
      timeouts.push(ms);
      return timeout(ms);
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const mapping = { host: 8022, container: 22, proto: 'tcp' as const };
  const key = 'ssh-ed25519 AAAAC3 user@host';

  // [operation, call, method, path below /v0, JSON body sent (undefined: none), time-out]
  test.each<[string, (d: DeviceClient) => Promise<unknown>, string, string, unknown, number]>([
    ['info', (d) => d.management.info(), 'GET', '/management/info', undefined, 1000],
    [
      'calibration state',
      (d) => d.management.get_calibration_state(),
      'GET',
      '/management/calibration/state',
      undefined,
      1000,
    ],
    [
      'enable calibration',
      (d) => d.management.enable_calibration(),
      'PATCH',
      '/management/calibration/state',
      { enabled: true },
      1000,
    ],
    [
      'disable calibration',
      (d) => d.management.disable_calibration(),
      'PATCH',
      '/management/calibration/state',
      { enabled: false },
      1000,
    ],
    ['clock', (d) => d.management.datetime(), 'GET', '/management/datetime', undefined, 1000],
    [
      'set clock',
      (d) => d.management.setDatetime(new Date(1_700_000_000_999)),
      'POST',
      '/management/datetime',
      { epoch_seconds: 1_700_000_000 },
      1000,
    ],
    ['projects', (d) => d.management.getProjects(), 'GET', '/management/projects', undefined, 1000],
    ['images', (d) => d.management.listImages(), 'GET', '/management/images', undefined, 1000],
    [
      'project',
      (d) => d.management.getProject('demo'),
      'GET',
      '/management/projects/demo',
      undefined,
      1000,
    ],
    [
      'create',
      (d) => d.management.createProject({ name: 'New', template: 'python' }),
      'POST',
      '/management/projects',
      { name: 'New', template: 'python' },
      30000,
    ],
    [
      'update',
      (d) => d.management.updateProject('demo', { is_default: true }),
      'PATCH',
      '/management/projects/demo',
      { is_default: true },
      1000,
    ],
    [
      'run',
      (d) => d.management.runProject('demo'),
      'POST',
      '/management/projects/demo/run',
      { mode: 'normal' },
      30000,
    ],
    [
      'run for development',
      (d) => d.management.runProject('demo', 'development'),
      'POST',
      '/management/projects/demo/run',
      { mode: 'development' },
      30000,
    ],
    [
      'stop',
      (d) => d.management.stopProject('demo'),
      'POST',
      '/management/projects/demo/stop',
      undefined,
      30000,
    ],
    [
      'ports',
      (d) => d.management.getProjectPorts('demo'),
      'GET',
      '/management/projects/demo/ports',
      undefined,
      1000,
    ],
    [
      'set ports',
      (d) => d.management.setProjectPorts('demo', [mapping]),
      'PUT',
      '/management/projects/demo/ports',
      [mapping],
      30000,
    ],
    [
      'add port',
      (d) => d.management.addProjectPort('demo', mapping),
      'POST',
      '/management/projects/demo/ports',
      mapping,
      30000,
    ],
    [
      'delete port',
      (d) => d.management.deleteProjectPort('demo', 8022),
      'DELETE',
      '/management/projects/demo/ports/8022',
      undefined,
      30000,
    ],
    [
      'password',
      (d) => d.management.setProjectPassword('demo', 'pw'),
      'POST',
      '/management/projects/demo/password',
      { password: 'pw' },
      30000,
    ],
    [
      'keys',
      (d) => d.management.getProjectAuthorizedKeys('demo'),
      'GET',
      '/management/projects/demo/authorized_keys',
      undefined,
      1000,
    ],
    [
      'set keys',
      (d) => d.management.setProjectAuthorizedKeys('demo', [`  ${key}\n`]),
      'PUT',
      '/management/projects/demo/authorized_keys',
      [key],
      30000,
    ],
    [
      'logs',
      (d) => d.management.getProjectLogs('demo'),
      'GET',
      '/management/projects/demo/logs?tail=1000',
      undefined,
      1000,
    ],
    [
      'last logs',
      (d) => d.management.getProjectLogs('demo', { tail: 5 }),
      'GET',
      '/management/projects/demo/logs?tail=5',
      undefined,
      1000,
    ],
    [
      'delete',
      (d) => d.management.deleteProject('demo'),
      'DELETE',
      '/management/projects/demo',
      undefined,
      30000,
    ],
    [
      'update status',
      (d) => d.management.update_status(),
      'GET',
      '/management/update/status',
      undefined,
      1000,
    ],
    ['reboot', (d) => d.management.reboot(), 'POST', '/management/reboot', undefined, 1000],
  ])('%s', async (_, call, method, path, body, timeout) => {
    await call(device);
    expect(fake().requests).toHaveLength(1);
    const [sent] = fake().requests;
    expect(`${sent?.method} ${sent?.path}`).toBe(`${method} /v0${path}`);
    const text = sent?.body.toString() ?? '';
    expect(text === '' ? undefined : JSON.parse(text)).toEqual(body);
    if (body !== undefined) expect(sent?.headers['content-type']).toBe('application/json');
    expect(timeouts).toEqual([timeout]);
  });

  test('replies are validated: a project comes back complete, the clock as a point in time', async () => {
    expect(await device.management.getProject('demo')).toEqual(makeProject('Demo', { id: 'demo' }));
    fake().state.clockOffsetSeconds = 0;
    const now = Math.floor(Date.now() / 1000);
    const clock = await device.management.datetime();
    expect(Math.abs(clock.getTime() - now * 1000)).toBeLessThanOrEqual(1000);
    expect(clock.getTime() % 1000).toBe(0);
  });

  test.each<[string, (d: DeviceClient) => Promise<unknown>, string]>([
    [
      'a port without proto',
      (d) => d.management.addProjectPort('demo', { host: 1, container: 2 } as never),
      'Invalid key: Expected "proto" but received undefined',
    ],
    [
      'an empty password',
      (d) => d.management.setProjectPassword('demo', ''),
      'Invalid length: Expected >=1 but received 0',
    ],
    [
      'a key of another kind',
      (d) => d.management.setProjectAuthorizedKeys('demo', [key, 'rsa AAAA']),
      'Not a recognized SSH public key',
    ],
    [
      'a patch with a number as name',
      (d) => d.management.updateProject('demo', { name: 5 as never }),
      'Invalid type: Expected string but received 5',
    ],
    [
      'a calibration document of schema 2',
      (d) => d.management.set_calibration({ schema_version: 2 } as never),
      'Invalid type: Expected 1 but received 2',
    ],
  ])('%s fails before sending', async (_, call, message) => {
    const error = await call(device).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(v.ValiError);
    expect((error as Error).message).toBe(message);
    expect(fake().requests).toHaveLength(0);
  });

  test('importing sends the archive raw with the tar type and the encoded name', async () => {
    const archive = new Uint8Array([0x1f, 0x8b, 8, 0]);
    const project = await device.management.importProject(archive, 'Mon projet é/1');
    const [sent] = fake().requests;
    expect(sent?.headers['content-type']).toBe('application/x-tar');
    expect(sent?.headers['x-project-name']).toBe('Mon%20projet%20%C3%A9%2F1');
    expect([...(sent?.body ?? [])]).toEqual([0x1f, 0x8b, 8, 0]);
    expect(project.name).toBe('Mon projet é/1');
    expect(timeouts).toEqual([600000]);
  });

  test.each([
    [undefined, 'bundle.raucb'],
    ['kx4800-1.5.0.raucb', 'kx4800-1.5.0.raucb'],
  ])('a bundle upload named %s', async (name, sentName) => {
    const info = await device.management.upload_bundle(new Uint8Array([1, 2, 3]), name);
    const [sent] = fake().requests;
    expect(sent?.headers['content-type']).toBe('application/octet-stream');
    expect(sent?.headers['x-bundle-filename']).toBe(sentName);
    expect(sent?.headers['content-length']).toBe('3');
    expect(info.bundle).toBe(sentName);
    expect(timeouts).toEqual([600000]);
    await expect(device.management.bundle_info()).resolves.toEqual(info);
    await expect(device.management.install_update()).resolves.toEqual({
      message: 'Installation started',
      bundle: sentName,
    });
  });

  test('a calibration document round-trips through the unit', async () => {
    const document = {
      schema_version: 1 as const,
      tool_version: '0.5.1',
      device_id: '5829147000123',
      timestamp: '2026-12-15T04:00:00Z',
      firmware_version: '1.4.0',
      dac: [],
      adc_positive: [],
      dut_psu: {
        voltage: { points: [], max_error: 0, avg_error: 0 },
        current: { load_ohms: 10, points: [], max_error: 0, avg_error: 0 },
      },
      relays: [],
      usb: [],
    };
    await expect(device.management.set_calibration(document)).resolves.toEqual(document);
    await expect(device.management.get_calibration()).resolves.toEqual(document);
    expect(fake().requests.map((r) => `${r.method} ${r.apiPath}`)).toEqual([
      'PUT /management/calibration',
      'GET /management/calibration',
    ]);
  });
});
