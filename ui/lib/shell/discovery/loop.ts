import { DeviceClient, type KX4800Device } from '$lib/device';
import type { DeviceStore } from '$lib/stores/devices.svelte';
import { discoveryAddresses, recordMatches, stripHostnameSuffix } from './addresses';

/** Failed health checks in a row after which a unit counts as lost. */
export const lostAfterFailures = 3;

export interface DiscoveryDeps {
  store: DeviceStore;
  /** The core's `get_discovered_kx4800`. */
  discovered: () => Promise<KX4800Device[]>;
  /** Opens one address read-only (one identity read, 1000 ms). */
  open: (address: string) => Promise<DeviceClient>;
  /** True while a calibration run is busy: no unit is counted as lost meanwhile. */
  calibrationBusy: () => boolean;
}

export function openReadOnly(address: string): Promise<DeviceClient> {
  return DeviceClient.open(address, { readonly: true });
}

function firstPerSerial(devices: DeviceClient[]): DeviceClient[] {
  const seen = new Set<string>();
  return devices.filter((device) => {
    const serial = device.info.serial_number;
    if (seen.has(serial)) return false;
    seen.add(serial);
    return true;
  });
}

/**
 * The three steps that keep the device store on what answers: a scan of the core's
 * announcements, a retry of the booting units and a health check of the open ones.
 * One scan flag keeps them from overlapping; a step that finds it set does nothing.
 */
export class DiscoveryLoop {
  #scanning = false;
  readonly #failures = new Map<string, number>();

  constructor(private readonly deps: DiscoveryDeps) {}

  /** Tries every address of a record at once; the first handle to open wins. */
  openRecord(record: KX4800Device): Promise<DeviceClient> {
    return Promise.any(discoveryAddresses(record).map((address) => this.deps.open(address)));
  }

  async #openAll(records: KX4800Device[]) {
    const opened: DeviceClient[] = [];
    const failed: KX4800Device[] = [];
    await Promise.all(
      records.map((record) =>
        this.openRecord(record).then(
          (device) => void opened.push(device),
          () => void failed.push(record),
        ),
      ),
    );
    return { opened, failed };
  }

  async #guarded(step: () => Promise<void>): Promise<void> {
    this.#scanning = true;
    try {
      await step();
    } finally {
      this.#scanning = false;
    }
  }

  /** Rebuilds both lists from the core's announcements; `selected` is left as it was. */
  async discoverDevices(): Promise<void> {
    if (this.#scanning) return;
    await this.#guarded(async () => {
      const records = await this.deps.discovered();
      const { opened, failed } = await this.#openAll(records);
      const devices = firstPerSerial(opened);
      this.deps.store.devices = devices;
      this.deps.store.bootingDevices = failed.filter(
        (record) => !devices.some((device) => recordMatches(record, device)),
      );
    });
  }

  /** Tries the booting units again; those that answer join the end of the list. */
  async retryBootingDevices(): Promise<void> {
    const { store } = this.deps;
    if (this.#scanning || store.bootingDevices.length === 0) return;
    await this.#guarded(async () => {
      const { opened, failed } = await this.#openAll(store.bootingDevices);
      const devices = firstPerSerial([...store.devices, ...opened]);
      store.devices = devices;
      store.bootingDevices = failed.filter(
        (record) => !devices.some((device) => recordMatches(record, device)),
      );
    });
  }

  /** Checks every open unit; a unit silent for three checks in a row is reopened, booting or gone. */
  async checkDeviceHealth(): Promise<void> {
    const { store } = this.deps;
    if (this.#scanning || store.devices.length === 0 || this.deps.calibrationBusy()) return;
    await this.#guarded(async () => {
      const checked = store.devices;
      const answered = await Promise.all(
        checked.map((device) =>
          device.management.info().then(
            () => true,
            () => false,
          ),
        ),
      );
      const lost = new Set<DeviceClient>();
      checked.forEach((device, i) => {
        const name = device.info.hostname;
        if (answered[i]) {
          this.#failures.delete(name);
          return;
        }
        const failures = (this.#failures.get(name) ?? 0) + 1;
        this.#failures.set(name, failures);
        if (failures >= lostAfterFailures) lost.add(device);
      });
      if (lost.size === 0) return;

      const records = await this.deps.discovered();
      const reopened: DeviceClient[] = [];
      const moved: KX4800Device[] = [];
      await Promise.all(
        [...lost].map(async (device) => {
          const name = device.info.hostname;
          const record = records.find(
            (r) => r.hostname === name || stripHostnameSuffix(r.hostname) === name,
          );
          if (!record) return;
          try {
            reopened.push(await this.openRecord(record));
            this.#failures.delete(name);
          } catch {
            // Units that report one host name are all looked up under the same record.
            if (!moved.includes(record)) moved.push(record);
          }
        }),
      );
      const result = firstPerSerial([
        ...checked.filter((device) => !lost.has(device)),
        ...reopened,
      ]);
      store.devices = result;
      const movedNames = new Set(moved.map((record) => record.hostname));
      store.bootingDevices = [
        ...store.bootingDevices.filter((record) => !movedNames.has(record.hostname)),
        ...moved,
      ];
      const selected = store.selected;
      if (selected) {
        store.selected = result.find((device) => device.info.hostname === selected.info.hostname);
      }
    });
  }
}
