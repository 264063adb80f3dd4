import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient, KX4800Device } from '$lib/device';
import { createDeviceStore, type DeviceStore } from '$lib/stores/devices.svelte';
import { FakeUnit, FakeUnitState } from '../../../tests/support/fake-unit';
import { FakeCore } from '../../../tests/support/fake-core';
import { ManualClock } from '../../../tests/support/manual-clock';
import { discoveryAddresses, stripHostnameSuffix } from './addresses';
import { DiscoveryLoop, openReadOnly } from './loop';
import { manifestWaitMs, StartChain } from './start-chain';

describe('host names and addresses', () => {
  test.for([
    ['kx4800-7-2', 'kx4800-7'],
    ['kx4800-12', 'kx4800'],
    ['KX4816Q-000123', 'KX4816Q-000123'],
    ['unit-1234', 'unit-1234'],
    ['unit-', 'unit-'],
    ['plain', 'plain'],
  ])('stripHostnameSuffix(%s) is %s', ([name, stripped]) => {
    expect(stripHostnameSuffix(name!)).toBe(stripped);
  });

  test('a record is tried at its IPs, then its name and its stripped name, without repeats', () => {
    const record = {
      ips: ['192.168.7.20', '2001:db8::20', '192.168.7.20'],
      hostname: 'kx4800-7-2',
      port: 8080,
    };
    expect(discoveryAddresses(record)).toEqual([
      '192.168.7.20:8080',
      '[2001:db8::20]:8080',
      'kx4800-7-2.local:8080',
      'kx4800-7.local:8080',
    ]);
    expect(discoveryAddresses({ ips: [], hostname: 'KX4816Q-000123', port: 80 })).toEqual([
      'KX4816Q-000123.local:80',
    ]);
  });
});

// Fake units on 127.0.0.1 stand in for the network; ".local" names are never resolved here.
const units: FakeUnit[] = [];
async function startUnit(hostname: string, serial: string): Promise<FakeUnit> {
  const state = new FakeUnitState();
  state.info = { ...state.info, hostname, serial_number: serial };
  const unit = await FakeUnit.start({ state });
  units.push(unit);
  return unit;
}
function portOf(unit: FakeUnit): number {
  return Number(unit.address.split(':')[1]);
}
function recordOf(unit: FakeUnit, hostname = unit.state.info.hostname): KX4800Device {
  return { ips: ['127.0.0.1'], hostname, port: portOf(unit) };
}
/** A port nothing listens on: connections are refused at once. */
async function deadPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise((resolve) => server.close(resolve));
  return port;
}
function silence(unit: FakeUnit): void {
  unit.script('GET', '/management/info', { status: 503, body: 'down' });
}
const names = (devices: DeviceClient[]) => devices.map((d) => d.info.hostname);

/**
 * For tests that are not about the 1000 ms identity read: on a loaded machine a round trip to a
 * local fake unit can take longer than that. Undone by `vi.restoreAllMocks()`.
 */
function roomyTimeouts(): void {
  const timeout = AbortSignal.timeout.bind(AbortSignal);
  vi.spyOn(AbortSignal, 'timeout').mockImplementation((ms) => timeout(ms * 30));
}

let announced: KX4800Device[];
let tried: string[];
let store: DeviceStore;
let calibrationBusy: boolean;
let loop: DiscoveryLoop;

beforeEach(() => {
  announced = [];
  tried = [];
  store = createDeviceStore();
  calibrationBusy = false;
  loop = new DiscoveryLoop({
    store,
    discovered: async () => structuredClone(announced),
    open: (address) => {
      tried.push(address);
      if (address.includes('.local')) return Promise.reject(new Error('not resolved in tests'));
      return openReadOnly(address);
    },
    calibrationBusy: () => calibrationBusy,
  });
});
afterEach(async () => {
  vi.restoreAllMocks();
  await Promise.all(units.splice(0).map((unit) => unit.close()));
});

describe('discoverDevices', () => {
  test('opens answering units, lists silent ones as booting, keeps one handle per serial', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    const aAgain = await startUnit('kx4800-a', '5829147000101');
    aAgain.script('GET', '/management/info', { delayMs: 150 });
    const b = await startUnit('kx4800-b', '5829147000102');
    announced = [
      { ...recordOf(aAgain), hostname: 'kx4800-a-1' },
      recordOf(b),
      recordOf(a),
      { ips: ['127.0.0.1'], hostname: 'kx4800-c', port: await deadPort() },
    ];
    await loop.discoverDevices();
    expect(names(store.devices).sort()).toEqual(['kx4800-a', 'kx4800-b']);
    expect(store.devices.find((d) => d.info.hostname === 'kx4800-a')?.host).toBe(a.address);
    expect(store.bootingDevices.map((r) => r.hostname)).toEqual(['kx4800-c']);
    expect(tried).toContain('kx4800-a-1.local:' + portOf(aAgain));
    expect(tried).toContain('kx4800-a.local:' + portOf(aAgain));
  });

  test('a record that matches an open unit by its stripped name is not booting', async () => {
    const unit = await startUnit('kx4800-7', '5829147000107');
    announced = [
      recordOf(unit),
      { ips: ['127.0.0.1'], hostname: 'kx4800-7-2', port: await deadPort() },
    ];
    await loop.discoverDevices();
    expect(names(store.devices)).toEqual(['kx4800-7']);
    expect(store.bootingDevices).toEqual([]);
  });

  test('a unit whose identity fails its record counts as booting', async () => {
    const unit = await startUnit('kx4800-bad', '5829147000109');
    unit.script('GET', '/management/info', { body: { model: 42 } });
    announced = [recordOf(unit)];
    await loop.discoverDevices();
    expect(store.devices).toEqual([]);
    expect(store.bootingDevices).toEqual(announced);
  });

  test('replaces every handle but leaves the selection', async () => {
    const unit = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(unit)];
    await loop.discoverDevices();
    const first = store.devices[0];
    store.selected = first;
    await loop.discoverDevices();
    expect(store.devices[0]).not.toBe(first);
    expect(store.selected).toBe(first);
  });

  test('a failing core call ends the step without touching the store, and frees the flag', async () => {
    const unit = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(unit)];
    await loop.discoverDevices();
    const before = store.devices;
    const failing = new DiscoveryLoop({
      store,
      discovered: () => Promise.reject(new Error('core down')),
      open: openReadOnly,
      calibrationBusy: () => false,
    });
    await expect(failing.discoverDevices()).rejects.toThrow('core down');
    expect(store.devices).toBe(before);
    await expect(failing.discoverDevices()).rejects.toThrow('core down');
  });
});

describe('retryBootingDevices', () => {
  test('appends units that answer now and keeps the others booting', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    const b = await startUnit('kx4800-b', '5829147000102');
    b.script('GET', '/management/info', { status: 503, body: 'booting', times: 1 });
    const gone = { ips: ['127.0.0.1'], hostname: 'kx4800-c', port: await deadPort() };
    announced = [recordOf(a), recordOf(b), gone];
    await loop.discoverDevices();
    expect(store.bootingDevices.map((r) => r.hostname).sort()).toEqual(['kx4800-b', 'kx4800-c']);
    await loop.retryBootingDevices();
    expect(names(store.devices)).toEqual(['kx4800-a', 'kx4800-b']);
    expect(store.bootingDevices).toEqual([gone]);
  });
});

describe('checkDeviceHealth', () => {
  async function checks(n: number) {
    for (let i = 0; i < n; i++) await loop.checkDeviceHealth();
  }

  test('a unit is lost at its third failed check in a row; a success in between resets the count', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    const b = await startUnit('kx4800-b', '5829147000102');
    announced = [recordOf(a), recordOf(b)];
    await loop.discoverDevices();
    store.selected = store.devices[0];
    a.script('GET', '/management/info', { status: 503, body: 'down', times: 2 });
    await checks(3);
    expect(names(store.devices)).toEqual(['kx4800-a', 'kx4800-b']);

    silence(a);
    await checks(2);
    expect(names(store.devices)).toEqual(['kx4800-a', 'kx4800-b']);
    await checks(1);
    // Still announced but silent: moved to booting, and the selection cleared.
    expect(names(store.devices)).toEqual(['kx4800-b']);
    expect(store.bootingDevices.map((r) => r.hostname)).toEqual(['kx4800-a']);
    expect(store.selected).toBeUndefined();
  });

  test('a lost unit that is no longer announced is forgotten', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(a)];
    await loop.discoverDevices();
    silence(a);
    announced = [];
    await checks(3);
    expect(store.devices).toEqual([]);
    expect(store.bootingDevices).toEqual([]);
  });

  test('a lost unit found again is reopened and the selection follows it by host name', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    const b = await startUnit('kx4800-b', '5829147000102');
    announced = [recordOf(a), recordOf(b)];
    await loop.discoverDevices();
    const [oldA] = store.devices;
    store.selected = oldA;
    silence(a);
    const moved = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(moved, 'kx4800-a-2'), recordOf(b)];
    await checks(3);
    expect(names(store.devices)).toEqual(['kx4800-b', 'kx4800-a']);
    expect(store.devices[1]?.host).toBe(moved.address);
    expect(store.selected).toBe(store.devices[1]);
    // Its count was removed by the reopening: one failure does not lose it again.
    silence(moved);
    await checks(2);
    expect(names(store.devices)).toEqual(['kx4800-b', 'kx4800-a']);
  });

  test('a unit back through a retry keeps its count: one more failure loses it', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(a)];
    await loop.discoverDevices();
    silence(a);
    await checks(3);
    expect(store.bootingDevices).toHaveLength(1);
    a.clearScripts();
    await loop.retryBootingDevices();
    expect(names(store.devices)).toEqual(['kx4800-a']);
    silence(a);
    await checks(1);
    expect(store.devices).toEqual([]);
  });

  test.for([
    { back: true, serials: ['5829147000101'], booting: [] },
    { back: false, serials: [], booting: ['kx4800'] },
  ])(
    'two units under one host name lost together: back $back gives $serials, booting $booting',
    async ({ back, serials, booting }) => {
      roomyTimeouts();
      const a = await startUnit('kx4800', '5829147000101');
      const b = await startUnit('kx4800', '5829147000102');
      announced = [recordOf(a), recordOf(b, 'kx4800-2')];
      await loop.discoverDevices();
      expect(store.devices).toHaveLength(2);
      // Both handles count under "kx4800" and are looked up under its first record (a's).
      if (back) a.script('GET', '/management/info', { status: 503, body: 'down', times: 2 });
      else silence(a);
      silence(b);
      await checks(2);
      expect(store.devices.map((d) => d.info.serial_number)).toEqual(serials);
      expect(store.bootingDevices.map((r) => r.hostname)).toEqual(booting);
    },
  );

  test('no unit is lost while a calibration run is busy', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(a)];
    await loop.discoverDevices();
    silence(a);
    calibrationBusy = true;
    await checks(5);
    expect(a.requestsTo('/management/info')).toHaveLength(1);
    calibrationBusy = false;
    await checks(3);
    expect(store.devices).toEqual([]);
  });

  test('a scan asked for during a check does nothing', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    announced = [recordOf(a)];
    await loop.discoverDevices();
    a.script('GET', '/management/info', { delayMs: 100, times: 1 });
    const check = loop.checkDeviceHealth();
    announced = [];
    await loop.discoverDevices();
    await check;
    expect(names(store.devices)).toEqual(['kx4800-a']);
  });
});

/** Generous: the machine may be busy with other builds. */
const waitLong = { timeout: 10_000 };

describe('start chain', () => {
  let core: FakeCore;
  let clock: ManualClock;
  beforeEach(() => {
    core = new FakeCore();
    core.install();
    clock = new ManualClock();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    FakeCore.uninstall();
  });

  function chain(fetchManifest = async () => {}) {
    const offers: unknown[] = [];
    let expert = false;
    const started = new StartChain({
      store,
      calibrationBusy: () => false,
      open: (address) =>
        address.includes('.local') ? Promise.reject(new Error('no mDNS')) : openReadOnly(address),
      setExpert: (value) => (expert = value),
      checkForUpdates: async () => ({ version: '0.6.0' }),
      offerUpdate: (offer) => offers.push(offer),
      fetchManifest,
      clock,
    });
    return { started, offers, expert: () => expert };
  }

  test('runs its steps in order, then retries and checks every second and rescans on change', async () => {
    const a = await startUnit('kx4800-a', '5829147000101');
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    core
      .handle('is_expert_mode', () => true)
      .handle('update_check_policy', () => 'boot')
      .handle('get_discovered_kx4800', () => [recordOf(a)]);
    let manifestAsked = false;
    const { started, offers, expert } = chain(async () => void (manifestAsked = true));
    await started.run();
    expect(core.commands()).toEqual([
      'is_expert_mode',
      'update_check_policy',
      'get_discovered_kx4800',
    ]);
    expect(expert()).toBe(true);
    expect(info).toHaveBeenCalledWith('Checking for updates...');
    expect(offers).toEqual([{ version: '0.6.0' }]);
    expect(manifestAsked).toBe(true);
    expect(names(store.devices)).toEqual(['kx4800-a']);

    await clock.advance(999);
    expect(a.requestsTo('/management/info')).toHaveLength(1);
    await clock.advance(1);
    await vi.waitFor(() => expect(a.requestsTo('/management/info')).toHaveLength(2), waitLong);
    await new Promise((resolve) => setTimeout(resolve, 50)); // let the check finish

    core.emit('kx4800-devices-updated');
    await vi.waitFor(
      () => expect(core.commands().filter((c) => c === 'get_discovered_kx4800')).toHaveLength(2),
      waitLong,
    );

    started.stop();
    expect(core.listenerCount('kx4800-devices-updated')).toBe(0);
    expect(clock.sleeping).toBe(0);
  });

  test('with the policy "none" no update check is made and nothing is written', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    core
      .handle('is_expert_mode', () => false)
      .handle('update_check_policy', () => 'none')
      .handle('get_discovered_kx4800', () => []);
    const { started, offers } = chain();
    await started.run();
    expect(info).not.toHaveBeenCalled();
    expect(offers).toEqual([]);
    started.stop();
  });

  /** A chain that has reached the manifest wait, whose request never ends. */
  async function stalledOnTheManifest() {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    core
      .handle('is_expert_mode', () => false)
      .handle('update_check_policy', () => 'none')
      .handle('get_discovered_kx4800', () => []);
    const { started } = chain(() => new Promise<void>(() => {}));
    const run = started.run();
    await clock.untilSleeping();
    return { started, run, warn };
  }

  test('a manifest request that does not end holds the loop back for 10 s at most', async () => {
    const { started, run, warn } = await stalledOnTheManifest();
    await clock.advance(manifestWaitMs - 1);
    expect(core.listenerCount('kx4800-devices-updated')).toBe(0);
    await clock.advance(1);
    await run;
    expect(core.listenerCount('kx4800-devices-updated')).toBe(1);
    expect(warn).toHaveBeenCalledOnce();
    started.stop();
  });

  test('stopped during the manifest wait, the chain ends at once without loop or subscription', async () => {
    const { started, run, warn } = await stalledOnTheManifest();
    started.stop();
    await run;
    expect([clock.sleeping, core.listenerCount('kx4800-devices-updated')]).toEqual([0, 0]);
    expect(warn).not.toHaveBeenCalled();
  });

  test('a failing discovery ends the chain: no manifest, no timer, no subscription', async () => {
    core
      .handle('is_expert_mode', () => false)
      .handle('update_check_policy', () => 'none')
      .handle('get_discovered_kx4800', () => {
        throw new Error('discovery not running');
      });
    let manifestAsked = false;
    const { started } = chain(async () => void (manifestAsked = true));
    await expect(started.run()).rejects.toThrow('discovery not running');
    expect(manifestAsked).toBe(false);
    expect(clock.sleeping).toBe(0);
    expect(core.listenerCount('kx4800-devices-updated')).toBe(0);
  });
});
