import * as v from 'valibot';
import { describe, expect, test } from 'vitest';
import { defaultInfo, makeProject } from '../../../tests/support/fake-unit';
import {
  CalibrationData,
  CalibrationState,
  DeviceInfo,
  PortMapping,
  Project,
  ProjectChange,
  ProjectPassword,
  ProjectPatch,
  SessionState,
  SshPublicKey,
  UpdateStatus,
} from './index';

const messages = (schema: v.GenericSchema, input: unknown) =>
  v.safeParse(schema, input).issues?.map((issue) => issue.message) ?? [];

function calibrationDocument() {
  const channel = {
    channel: 0,
    points: [{ set: 0, measured: 0.001, reading: 0.002 }],
    max_error: 0.002,
    avg_error: 0.001,
  };
  return {
    schema_version: 1,
    tool_version: '0.5.1',
    device_id: '5829147000123',
    timestamp: '2026-12-15T04:00:00Z',
    firmware_version: '1.4.0',
    dac: [channel],
    adc_positive: [channel],
    dut_psu: {
      voltage: { points: [{ set: 5, measured: 5.01 }], max_error: 0.01, avg_error: 0.01 },
      current: { load_ohms: 10, points: [], max_error: 0, avg_error: 0 },
    },
    relays: [{ relay: 0, status: 'pass', test_voltage: 5, closed_current: 0.5, open_current: 0 }],
    usb: [{ port: 1, status: 'fail', voltage: 4.9 }],
  };
}

describe('DeviceInfo', () => {
  test('a full reply passes with its keys in record order, other keys dropped', () => {
    const reply = { extra: 1, ...defaultInfo() };
    const info = v.parse(DeviceInfo, reply);
    expect(Object.keys(info)).toEqual(Object.keys(defaultInfo()));
  });

  test.each([
    [
      'capabilities without hmi',
      (i: ReturnType<typeof defaultInfo>) => {
        delete (i.capabilities as Partial<typeof i.capabilities>).hmi;
      },
      'Invalid key: Expected "hmi" but received undefined',
    ],
    [
      'no I/O pins',
      (i: ReturnType<typeof defaultInfo>) => {
        i.capabilities.io.count = 0;
      },
      'Invalid value: Expected >=1 but received 0',
    ],
    [
      'an unknown bus',
      (i: ReturnType<typeof defaultInfo>) => {
        (i.capabilities.communication[0] as { type: string }).type = 'CAN';
      },
      'Invalid type: Expected ("can" | "rs232" | "rs485" | "i2c" | "spi" | "uart") but received "CAN"',
    ],
    [
      'a voltage range beyond 24 V',
      (i: ReturnType<typeof defaultInfo>) => {
        i.capabilities.io.output_voltage.max = 25;
      },
      'Invalid value: Expected <=24 but received 25',
    ],
  ])('%s fails', (_, change, message) => {
    const info = defaultInfo();
    change(info);
    expect(messages(DeviceInfo, info)).toEqual([message]);
  });
});

describe('projects', () => {
  test('a project without ports and command gets the defaults, and no mode', () => {
    const { ports: _p, command: _c, ...bare } = makeProject('Demo');
    const project = v.parse(Project, { ...bare, extra: true });
    expect(project).toEqual({ ...bare, ports: [], command: '' });
    expect(Object.keys(project)).toEqual([
      'name',
      'path',
      'id',
      'image',
      'is_default',
      'ports',
      'command',
      'state',
    ]);
  });

  test('each parse without ports gets its own list', () => {
    const { ports: _p, ...bare } = makeProject('Demo');
    const first = v.parse(Project, bare);
    first.ports.push({ host: 2222, container: 22, proto: 'tcp' });
    expect(v.parse(Project, bare).ports).toEqual([]);
  });

  test.each([
    [
      Project,
      { ...makeProject('Demo'), state: 'stopped' },
      'Invalid type: Expected ("idle" | "running" | "error") but received "stopped"',
    ],
    [
      PortMapping,
      { host: 8080.5, container: 80, proto: 'tcp' },
      'Invalid integer: Received 8080.5',
    ],
    [
      PortMapping,
      { host: 8080, container: 80, proto: 'TCP' },
      'Invalid type: Expected ("tcp" | "udp") but received "TCP"',
    ],
    [
      PortMapping,
      { host: 8080, container: 80 },
      'Invalid key: Expected "proto" but received undefined',
    ],
    [
      PortMapping,
      { host: 0, container: 65536, proto: 'udp' },
      'Invalid value: Expected >=1 but received 0',
    ],
    [ProjectPassword, { password: '' }, 'Invalid length: Expected >=1 but received 0'],
    [ProjectPatch, { is_default: 'yes' }, 'Invalid type: Expected boolean but received "yes"'],
  ])('%# rejects with the first finding', (schema, input, message) => {
    expect(messages(schema as v.GenericSchema, input)[0]).toBe(message);
  });

  test('a patch sends only the keys given', () => {
    expect(v.parse(ProjectPatch, { command: 'npm start', other: 1 })).toEqual({
      command: 'npm start',
    });
  });

  test.each([
    ['  ssh-ed25519 AAAA user@host\n', 'ssh-ed25519 AAAA user@host'],
    ['ecdsa-sha2-nistp256 AAAA', 'ecdsa-sha2-nistp256 AAAA'],
    ['sk-ssh-ed25519@openssh.com AAAA', 'sk-ssh-ed25519@openssh.com AAAA'],
    ['sk-ecdsa-sha2-nistp256@openssh.com AAAA', 'sk-ecdsa-sha2-nistp256@openssh.com AAAA'],
  ])('SSH key %j is sent as %j', (key, sent) => {
    expect(v.parse(SshPublicKey, key)).toBe(sent);
  });

  test.each(['rsa-ssh AAAA', 'SSH-ed25519 AAAA', ''])('SSH key %j is refused', (key) => {
    expect(messages(SshPublicKey, key)).toEqual(['Not a recognized SSH public key']);
  });

  test.each([
    [{ change: 'state_changed', id: 'a', state: 'stopped' }, true],
    [{ change: 'renamed', id: 'a', name: 'b' }, true],
    [{ change: 'default_changed', id: 'a', is_default: true }, true],
    [{ change: 'state_changed', id: 'a', state: 'running' }, false],
  ])('project change %j passes: %s', (payload, passes) => {
    expect(v.safeParse(ProjectChange, payload).success).toBe(passes);
  });

  test('an unknown change names the three kinds at the key change', () => {
    const issues = v.safeParse(ProjectChange, { change: 'moved', id: 'a' }).issues ?? [];
    expect(issues.map((i) => [i.message, v.getDotPath(i)])).toEqual([
      [
        'Invalid type: Expected ("state_changed" | "renamed" | "default_changed") but received "moved"',
        'change',
      ],
    ]);
  });
});

describe('calibration', () => {
  test('a document without adc_negative passes and keeps its shape', () => {
    const document = calibrationDocument();
    expect(v.parse(CalibrationData, document)).toEqual(document);
  });

  test.each([
    ['schema version 2', { schema_version: 2 }, 'Invalid type: Expected 1 but received 2'],
    [
      'a zero load',
      {
        dut_psu: {
          ...calibrationDocument().dut_psu,
          current: { ...calibrationDocument().dut_psu.current, load_ohms: 0 },
        },
      },
      'Invalid value: Expected >=5e-324 but received 0',
    ],
    [
      'relay 8',
      { relays: [{ ...calibrationDocument().relays[0], relay: 8 }] },
      'Invalid value: Expected <=7 but received 8',
    ],
    [
      'an infinite error',
      { dac: [{ ...calibrationDocument().dac[0], max_error: Infinity }] },
      'Invalid finite: Received Infinity',
    ],
  ])('%s fails', (_, change, message) => {
    expect(messages(CalibrationData, { ...calibrationDocument(), ...change })).toEqual([message]);
  });

  test('the state keeps a null last_error; other types fail', () => {
    const state = { enabled: true, loaded: false, last_error: null };
    expect(v.parse(CalibrationState, state)).toEqual(state);
    expect(messages(CalibrationState, { ...state, calibrated_at: 5 })).toEqual([
      'Invalid type: Expected string but received 5',
    ]);
  });
});

describe('session and update', () => {
  test.each([
    [SessionState, { active: false }, { active: false }],
    [
      SessionState,
      { active: true, kind: 'remote', label: 'interface calibration', since: 3 },
      { active: true, kind: 'remote', label: 'interface calibration', since: 3 },
    ],
    [
      UpdateStatus,
      { state: 'idle', progress: 0, message: '', error: '' },
      { state: 'idle', progress: 0, message: '', error: '' },
    ],
  ])('%# passes without its optional keys', (schema, input, output) => {
    expect(v.parse(schema as v.GenericSchema, input)).toEqual(output);
  });

  test.each([
    [SessionState, { active: true, kind: 'local' }],
    [UpdateStatus, { state: 'done', progress: 0, message: '', error: '' }],
    [UpdateStatus, { state: 'idle', progress: 0, message: '', error: '', boot: 'booted' }],
  ])('%# fails a choice', (schema, input) => {
    expect(messages(schema as v.GenericSchema, input)[0]).toMatch(/^Invalid type: Expected \(/);
  });
});
