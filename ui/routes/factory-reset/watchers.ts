import { DeviceClient } from '$lib/device';
import { deviceStore, type DeviceStore } from '$lib/stores/devices.svelte';
import { systemClock, type Clock } from '$lib/utils/clock';
import { matchDevice } from './match-device';

export const returnTimeoutMs = 180_000;
export const reconnectIntervalMs = 2000;
export const discoveryIntervalMs = 500;

export interface ReconnectOptions {
  timeoutMs?: number;
  intervalMs?: number;
  /** Opens a unit address; read-only through the unit client library unless replaced. */
  open?: (address: string) => Promise<DeviceClient>;
  clock?: Clock;
}

export interface DiscoveryOptions {
  timeoutMs?: number;
  intervalMs?: number;
  /** This very handle is never the answer: it still reports the unit's former identity. */
  ignoredDevice?: DeviceClient;
  store?: DeviceStore;
  clock?: Clock;
}

const openReadOnly = (address: string) => DeviceClient.open(address, { readonly: true });

/**
 * Calls `look` until it finds something or the deadline passes, pausing `intervalMs` (never
 * past the deadline) between looks; gives up with `undefined`.
 */
async function poll<T>(
  clock: Clock,
  timeoutMs: number,
  intervalMs: number,
  look: () => Promise<T | undefined>,
): Promise<T | undefined> {
  const deadline = clock.now() + timeoutMs;
  while (clock.now() <= deadline) {
    const found = await look();
    if (found !== undefined) return found;
    const left = deadline - clock.now();
    if (left <= 0) break;
    await clock.sleep(Math.min(intervalMs, left));
  }
  return undefined;
}

/** Reopens the unit at its bare new host name until it answers. */
export async function waitForReconnect(
  hostname: string,
  {
    timeoutMs = returnTimeoutMs,
    intervalMs = reconnectIntervalMs,
    open = openReadOnly,
    clock = systemClock,
  }: ReconnectOptions = {},
): Promise<DeviceClient> {
  let lastError: unknown;
  const device = await poll(clock, timeoutMs, intervalMs, async () => {
    try {
      return await open(hostname);
    } catch (error) {
      lastError = error;
      return undefined;
    }
  });
  if (device) return device;
  const last =
    lastError instanceof Error && lastError.message !== ''
      ? ` Last error: ${lastError.message}`
      : '';
  throw new Error(
    `Timed out waiting for ${hostname} to return after factory reset. Verify the device is powered, connected to the network, and discoverable by its new hostname.${last}`,
  );
}

/** Looks among the shell's open handles for the unit under its new identity. */
export async function waitForDiscovery(
  hostname: string,
  serial: string,
  {
    timeoutMs = returnTimeoutMs,
    intervalMs = discoveryIntervalMs,
    ignoredDevice,
    store = deviceStore,
    clock = systemClock,
  }: DiscoveryOptions = {},
): Promise<DeviceClient> {
  const device = await poll(clock, timeoutMs, intervalMs, async () => {
    const handles = [store.selected, ...store.devices].filter((d) => d !== ignoredDevice);
    return matchDevice(handles, hostname, serial);
  });
  if (device) return device;
  throw new Error(
    `Timed out waiting for ${hostname} to appear in discovered devices after factory reset.`,
  );
}

export interface ReturnDeps {
  open?: ReconnectOptions['open'];
  store?: DeviceStore;
  ignoredDevice?: DeviceClient;
  clock?: Clock;
}

/**
 * Both watchers at once, each on its own interval and time limit; the first to finish
 * decides, found or timed out. The other runs on to its own end and is ignored.
 */
export function waitForReturn(
  hostname: string,
  serial: string,
  { open, store, ignoredDevice, clock }: ReturnDeps = {},
): Promise<DeviceClient> {
  const watchers = [
    waitForReconnect(hostname, { open, clock }),
    waitForDiscovery(hostname, serial, { ignoredDevice, store, clock }),
  ];
  for (const watcher of watchers) watcher.catch(() => {});
  return Promise.race(watchers);
}
