import { afterEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient, KX4800Device, UpdateStatus } from '$lib/device';
import type { UploadProgressEvent } from '$lib/host';
import {
  bootMessage,
  clockMessage,
  FirmwareUpdate,
  reconnectMessage,
  transferPercent,
  updateUrl,
  type FirmwareUpdatePorts,
  type UpdateMode,
} from '../../routes/settings/firmware-update.svelte';
import { ManualClock } from '../support/manual-clock';

const manifest = {
  version: '1.5.0',
  notes: '',
  pub_date: '',
  url: 'https://cdn.example/dist/update-1.2.3.raucb',
};
const settle = () => new Promise((resolve) => setImmediate(resolve));

function fakeUnit(host = '10.0.0.7:8080', firmware = '1.4.0') {
  const status = vi.fn<() => Promise<UpdateStatus>>(async () => idle());
  return {
    host,
    info: { hostname: 'KX4816Q-000123', firmware_version: firmware },
    management: {
      setDatetime: vi.fn(async () => {}),
      bundle_info: vi.fn(async () => ({
        bundle: 'b',
        version: '1.5.0-rc1',
        compatible: 'kx',
        description: '',
      })),
      install_update: vi.fn(async () => ({ message: 'ok', bundle: 'b' })),
      update_status: status,
      reboot: vi.fn(async () => ({ message: 'rebooting' })),
    },
  };
}
type FakeUnit = ReturnType<typeof fakeUnit>;
const idle = (fields: Partial<UpdateStatus> = {}): UpdateStatus => ({
  state: 'idle',
  progress: 0,
  message: '',
  error: '',
  ...fields,
});

let flows: FirmwareUpdate[] = [];
afterEach(() => {
  for (const flow of flows) flow.dispose();
  flows = [];
});

function setUp(
  mode: UpdateMode,
  unit: FakeUnit = fakeUnit(),
  ports: Partial<FirmwareUpdatePorts> = {},
) {
  const clock = new ManualClock(1_700_000_000_000);
  const full: FirmwareUpdatePorts = {
    clock,
    pickBundle: vi.fn(async () => '/home/op/bundles/kx-1.5.0.raucb'),
    upload: vi.fn(async () => null),
    stream: vi.fn(async () => null),
    cancel: vi.fn(),
    discovered: vi.fn(async () => []),
    open: vi.fn(async () => {
      throw new Error('unreachable');
    }),
    ...ports,
  };
  const flow = new FirmwareUpdate(
    unit as unknown as DeviceClient,
    mode,
    mode === 'auto' ? manifest : null,
    full,
  );
  flows.push(flow);
  return { flow, clock, ports: full, unit };
}

describe('firmware update transfer', () => {
  test('automatic: clock first, then the manifest bundle streamed with its own name', async () => {
    const statuses: string[] = [];
    let report: ((e: UploadProgressEvent) => void) | undefined;
    let finish: () => void = () => {};
    const { flow, ports, unit } = setUp('auto', fakeUnit(), {
      stream: vi.fn((_args, onProgress) => {
        report = onProgress;
        return new Promise((resolve) => (finish = () => resolve(null)));
      }),
    });
    unit.management.setDatetime.mockImplementation(async () => {
      statuses.push(flow.status);
    });
    expect(flow.step).toBe('uploading');
    const done = flow.download();
    await settle();
    statuses.push(flow.status);
    expect(statuses).toEqual(['Synchronizing time...', 'Downloading & uploading...']);
    expect(unit.management.setDatetime).toHaveBeenCalledWith(new Date(1_700_000_000_000));
    expect(ports.stream).toHaveBeenCalledWith(
      {
        cdnUrl: manifest.url,
        deviceUrl: 'http://10.0.0.7:8080/v0/management/update/upload',
        filename: 'update-1.2.3.raucb',
      },
      expect.any(Function),
    );
    report!({ event: 'Progress', data: { sent: 1, total: 200 } });
    expect(flow.transferPercent).toBe(1);
    report!({ event: 'Finished' });
    expect(flow.transferPercent).toBe(1);
    finish();
    await done;
    expect([flow.step, flow.transferPercent, flow.status]).toEqual(['confirm', 100, '']);
    expect(flow.bundle?.version).toBe('1.5.0-rc1');
  });

  test('manual: a cancelled file dialog does nothing; a picked file goes by its base name', async () => {
    const { flow, ports } = setUp('manual', fakeUnit('[fe80::1]'), {
      pickBundle: vi.fn().mockResolvedValueOnce(null).mockResolvedValue('/tmp/x/b.raucb'),
    });
    await flow.uploadFile();
    expect(ports.upload).not.toHaveBeenCalled();
    expect(flow.step).toBe('select-file');
    await flow.uploadFile();
    expect(ports.upload).toHaveBeenCalledWith(
      {
        filePath: '/tmp/x/b.raucb',
        url: 'http://[fe80::1]:8080/v0/management/update/upload',
        filename: 'b.raucb',
      },
      expect.any(Function),
    );
    expect(flow.step).toBe('confirm');
  });

  test('a failing clock step does not stop the transfer', async () => {
    const unit = fakeUnit();
    unit.management.setDatetime.mockRejectedValue(new Error('refused'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { flow } = setUp('auto', unit);
    await flow.download();
    expect(flow.step).toBe('confirm');
    expect(warn).toHaveBeenCalledWith(
      'Failed to synchronize device time before update',
      expect.any(Error),
    );
  });

  test.for([
    ['manual', 'Upload cancelled', null],
    ['manual', 'Upload canceled by peer', 'Upload canceled by peer'],
    ['auto', 'Upload canceled by peer', null],
    ['auto', 'Cancel requested', null],
    ['manual', 'TLS: certificate HAS EXPIRED', clockMessage],
    ['auto', 'certificate is not yet valid', clockMessage],
    ['manual', '', 'Upload failed'],
    ['auto', '', 'Transfer failed'],
    ['auto', 'HTTP 404 from the content host', 'HTTP 404 from the content host'],
  ] as const)('%s failure "%s" shows %s', async ([mode, text, shown]) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fail = vi.fn(async () => {
      throw new Error(text);
    });
    const { flow } = setUp(mode, fakeUnit(), { upload: fail, stream: fail });
    await (mode === 'manual' ? flow.uploadFile() : flow.download());
    expect(flow.error).toBe(shown);
    expect(flow.step).toBe(shown === null ? 'uploading' : 'select-file');
  });

  test('automatic mode without a manifest says so', async () => {
    const unit = fakeUnit();
    const flow = new FirmwareUpdate(unit as unknown as DeviceClient, 'auto', null, {
      ...setUp('auto').ports,
    });
    flows.push(flow);
    await flow.download();
    expect([flow.step, flow.error]).toEqual(['select-file', 'No firmware manifest available']);
  });

  test('percent of a transfer: halves up, nothing without a total', () => {
    expect([transferPercent(1, 200), transferPercent(5, 0), transferPercent(199, 200)]).toEqual([
      1, 0, 100,
    ]);
    expect(updateUrl({ host: '10.0.0.7' } as DeviceClient)).toBe(
      'http://10.0.0.7:8080/v0/management/update/upload',
    );
  });
});

describe('firmware update installation', () => {
  async function installing(statuses: Array<UpdateStatus | Error>) {
    const setup = setUp('auto');
    await setup.flow.download();
    for (const s of statuses) {
      setup.unit.management.update_status.mockImplementationOnce(async () => {
        if (s instanceof Error) throw s;
        return s;
      });
    }
    await setup.flow.install();
    return setup;
  }

  test('follows the unit every 500 ms until it is idle, then offers the reboot', async () => {
    const { flow, clock } = await installing([
      idle({ state: 'installing', progress: 40, message: 'Copying' }),
      idle({ state: 'installing', progress: 70, message: '' }),
    ]);
    expect([flow.step, flow.status, flow.installPercent]).toEqual([
      'installing',
      'Installing...',
      0,
    ]);
    await clock.advance(500);
    expect([flow.status, flow.installPercent]).toEqual(['Copying', 40]);
    await clock.advance(500);
    expect([flow.status, flow.installPercent]).toEqual(['Installing...', 70]);
    await clock.advance(500);
    expect([flow.step, flow.installPercent, flow.status]).toEqual(['reboot', 100, '']);
    expect(clock.sleeping).toBe(0);
  });

  test.for([
    [idle({ state: 'failed', error: 'Bad signature' }), 'Bad signature'],
    [idle({ state: 'failed' }), 'Update failed'],
    [new Error('socket closed'), 'socket closed'],
    [new Error(''), 'Failed to check update status'],
  ] as const)('a poll answering %s goes back to confirm with "%s"', async ([answer, shown]) => {
    const { flow, clock } = await installing([answer]);
    await clock.advance(500);
    expect([flow.step, flow.error]).toEqual(['confirm', shown]);
    expect(clock.sleeping).toBe(0);
  });

  test('a refused install request stays on confirm', async () => {
    const { flow, unit } = setUp('auto');
    await flow.download();
    unit.management.install_update.mockRejectedValueOnce(new Error(''));
    await flow.install();
    expect([flow.step, flow.error]).toEqual(['confirm', 'Failed to start installation']);
  });
});

describe('firmware update reboot and return', () => {
  async function rebooted(ports: Partial<FirmwareUpdatePorts> = {}, host = '10.0.0.7:9000') {
    const setup = setUp('auto', fakeUnit(host), ports);
    setup.flow.step = 'reboot';
    await setup.flow.reboot();
    return setup;
  }
  const newUnit = (boots: Array<UpdateStatus['boot'] | Error>) => {
    const handle = fakeUnit('10.0.0.9:8080', '1.5.0');
    for (const boot of boots) {
      handle.management.update_status.mockImplementationOnce(async () => {
        if (boot instanceof Error) throw boot;
        return idle(boot === undefined ? {} : { boot });
      });
    }
    handle.management.update_status.mockImplementation(async () => idle({ boot: 'pending' }));
    return handle as unknown as DeviceClient;
  };

  test('a suffixed record is not the unit; nobody answering for 60 s ends in the reconnect text', async () => {
    const suffixed: KX4800Device = { ips: ['10.0.0.50'], hostname: 'KX4816Q-000123-2', port: 8080 };
    const { flow, clock, ports } = await rebooted({ discovered: vi.fn(async () => [suffixed]) });
    expect([flow.step, flow.error]).toEqual(['verifying', null]);
    await clock.advance(2000);
    await settle();
    expect(vi.mocked(ports.open).mock.calls.map(([a]) => a)).toEqual([
      '10.0.0.7:9000',
      '10.0.0.7:8080',
      '10.0.0.7:80',
    ]);
    for (let t = 2000; t < 60_000; t += 2000) {
      await clock.advance(2000);
      await settle();
    }
    expect([flow.step, flow.error]).toEqual(['verifying', reconnectMessage]);
    expect(clock.sleeping).toBe(0);
  });

  test('the first candidate to open wins; a unit without boot state is confirmed at once', async () => {
    const handle = newUnit([undefined]);
    const record: KX4800Device = { ips: ['10.0.0.9'], hostname: 'KX4816Q-000123', port: 8080 };
    const { flow, clock } = await rebooted({
      discovered: vi.fn(async () => [record]),
      open: vi.fn(async (address: string) => {
        if (address === '10.0.0.9:8080') return handle;
        throw new Error('refused');
      }),
    });
    await clock.advance(2000);
    await settle();
    expect([flow.step, flow.newVersion]).toEqual(['confirming', '1.5.0']);
    await clock.advance(2000);
    await settle();
    expect(flow.step).toBe('done');
    expect(clock.sleeping).toBe(0);
  });

  test('"pending" for 90 s leaves it confirming with the confirmation text', async () => {
    const handle = newUnit([new Error('busy')]);
    const { flow, clock } = await rebooted({ open: vi.fn(async () => handle) });
    await clock.advance(2000);
    await settle();
    for (let t = 0; t < 90_000; t += 2000) {
      await clock.advance(2000);
      await settle();
    }
    expect([flow.step, flow.error]).toEqual(['confirming', bootMessage]);
    expect(clock.sleeping).toBe(0);
  });

  test('a refused reboot stays on reboot with its text', async () => {
    const { flow, unit } = setUp('auto');
    flow.step = 'reboot';
    unit.management.reboot.mockRejectedValueOnce(new Error(''));
    await flow.reboot();
    expect([flow.step, flow.error]).toEqual(['reboot', 'Reboot failed']);
  });
});

describe('firmware update reset', () => {
  test('reset cancels the transfer, whose cancel text then changes nothing', async () => {
    let reject: (e: Error) => void = () => {};
    const { flow, ports } = setUp('auto', fakeUnit(), {
      stream: vi.fn(() => new Promise((_resolve, r) => (reject = r))),
    });
    const done = flow.download();
    await settle();
    flow.reset();
    expect(ports.cancel).toHaveBeenCalledTimes(1);
    reject(new Error('Upload cancelled'));
    await done;
    expect([flow.step, flow.error, flow.transferPercent]).toEqual(['select-file', null, 0]);
  });

  test('disposing stops every timer', async () => {
    const { flow, clock, ports } = setUp('auto');
    await flow.download();
    await flow.install();
    expect(clock.sleeping).toBe(1);
    flow.dispose();
    await settle();
    expect(clock.sleeping).toBe(0);
    expect(ports.cancel).toHaveBeenCalled();
  });
});
