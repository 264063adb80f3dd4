import { afterEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient } from '$lib/device';
import {
  createFirmwareManifestStore,
  fetchFirmwareManifest,
  isFirmwareUpdateAvailable,
} from '$lib/stores/firmware-manifest.svelte';
import { applyAutomaticSelection, createDeviceStore } from '$lib/stores/devices.svelte';
import { mergeClasses } from '$lib/utils/merge-classes';
import { FakeCore } from '../../tests/support/fake-core';
import { deviceLabel, isCertificateTimeError, isEarlyRevision } from './device-identity';
import { firmwareManifestUrl } from './settings';
import { isNewerVersion, parseVersion, supportsProjectManagement, versionCore } from './versions';

/** Only the identity fields these functions read. */
function device(info: { serial_number?: string; model?: string; firmware_version?: string }) {
  return {
    info: { model: 'KX4816Q', serial_number: '5829147000123', firmware_version: '1.0.0', ...info },
  } as unknown as DeviceClient;
}

describe('versions', () => {
  test.for([
    ['1.4.2-rc1+abc', '1.4.2', [1, 4, 2]],
    ['0.2.10', '0.2.10', [0, 2, 10]],
    ['v1.0.0', 'v1.0.0', [0, 0, 0]],
    ['1.0', '1.0', [0, 0, 0]],
    ['', '', [0, 0, 0]],
  ] as const)('%s: core %s, parsed %j', ([text, core, parsed]) => {
    expect(versionCore(text)).toBe(core);
    expect(parseVersion(text)).toEqual(parsed);
  });

  test.for([
    ['0.2.10', '0.2.9', true],
    ['0.2.9', '0.2.10', false],
    ['2.0.0', '1.9.9', true],
    ['1.0.0-beta', '1.0.0', false],
    ['1.0.0', '1.0.0', false],
    ['v1.0.0', '0.0.1', false],
  ] as const)('isNewerVersion(%s, %s) is %s', ([a, b, newer]) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });

  test('projects are managed from firmware newer than 0.2.3', () => {
    expect(supportsProjectManagement(device({ firmware_version: '0.2.3' }))).toBe(false);
    expect(supportsProjectManagement(device({ firmware_version: '0.2.4' }))).toBe(true);
  });
});

describe('unit identity', () => {
  test('deviceLabel shows the last six characters of the serial number, or all of a short one', () => {
    expect(deviceLabel(device({ serial_number: '5829147000123' }))).toBe('KX4816Q #000123');
    expect(deviceLabel(device({ serial_number: 'AB12' }))).toBe('KX4816Q #AB12');
  });

  test.for([
    ['5829147000007', true],
    ['5829147000001', true],
    ['5829147000008', false],
    ['5829147000000', false],
    ['582914700007', false],
    ['5829148000007', false],
  ] as const)('isEarlyRevision(%s) is %s', ([serial, early]) => {
    expect(isEarlyRevision(device({ serial_number: serial }))).toBe(early);
  });

  test.for([
    ['SSL: Certificate is not yet valid', true],
    ['x509: certificate has expired or is not yet valid', true],
    ['certificate verify failed', false],
  ] as const)('isCertificateTimeError(%s) is %s', ([message, result]) => {
    expect(isCertificateTimeError(message)).toBe(result);
  });
});

describe('mergeClasses', () => {
  test('the later of two conflicting utilities wins; false and null are skipped', () => {
    expect(mergeClasses('p-4 text-sm', 'p-2')).toBe('text-sm p-2');
    expect(mergeClasses('a', false, null, 'b')).toBe('a b');
    expect(mergeClasses(['a', ['b']], { c: true, d: false }, undefined, '')).toBe('a b c');
  });
});

describe('automatic selection', () => {
  test('selects the first unit when none is, clears it when none is listed', () => {
    const store = createDeviceStore();
    const [a, b] = [device({}), device({})];
    applyAutomaticSelection(store);
    expect(store.selected).toBeUndefined();
    store.devices = [a, b];
    applyAutomaticSelection(store);
    expect(store.selected).toBe(a);
    const other = device({});
    store.selected = other;
    applyAutomaticSelection(store);
    expect(store.selected).toBe(other);
    store.devices = [];
    applyAutomaticSelection(store);
    expect(store.selected).toBeUndefined();
  });
});

describe('firmware manifest', () => {
  const manifest = {
    version: '1.5.0',
    notes: 'n',
    pub_date: '2026-01-05',
    url: 'https://x/b.raucb',
  };
  afterEach(() => {
    FakeCore.uninstall();
    vi.restoreAllMocks();
  });

  test('is asked of the core once and then names the newer firmware', async () => {
    const core = new FakeCore();
    core.handle('fetch_server_firmware_manifest', () => ({ ...manifest, extra: 1 }));
    core.install();
    const store = createFirmwareManifestStore();
    expect(isFirmwareUpdateAvailable(device({ firmware_version: '1.4.0' }), store)).toBe(false);
    await fetchFirmwareManifest(store);
    expect(core.calls).toEqual([
      { cmd: 'fetch_server_firmware_manifest', args: { url: firmwareManifestUrl } },
    ]);
    expect(firmwareManifestUrl).toMatch(/^https:\/\/[^/]+\/dist\/kx4800-server\/latest\.json$/);
    expect(store).toMatchObject({ manifest, checked: true, toastShown: false });
    expect(isFirmwareUpdateAvailable(device({ firmware_version: '1.4.0' }), store)).toBe(true);
    expect(isFirmwareUpdateAvailable(device({ firmware_version: '1.5.0' }), store)).toBe(false);
  });

  test.for([
    [
      'an error',
      () => {
        throw new Error('offline');
      },
    ],
    ['a reply without a version', () => ({ notes: '', pub_date: '', url: '' })],
  ] as const)('%s leaves no manifest, checked, and only a console line', async ([, answer]) => {
    const core = new FakeCore();
    core.handle('fetch_server_firmware_manifest', answer);
    core.install();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createFirmwareManifestStore();
    await expect(fetchFirmwareManifest(store)).resolves.toBeUndefined();
    expect(store).toMatchObject({ manifest: null, checked: true });
    expect(warn.mock.calls[0]?.[0]).toBe('Failed to fetch device firmware manifest');
  });
});
