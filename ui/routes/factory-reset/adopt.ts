import type { DeviceClient } from '$lib/device';
import { deviceStore, type DeviceStore } from '$lib/stores/devices.svelte';

/**
 * Puts the verified unit first and selected, and drops whatever still stands for it under
 * its old address or identity: handles of either address, host name or serial number, and
 * booting records of its new host name.
 */
export function adoptVerifiedDevice(
  unit: DeviceClient,
  requestHost: string,
  expectedHostname: string,
  store: DeviceStore = deviceStore,
): void {
  const { hostname, serial_number } = unit.info;
  const stale = (device: DeviceClient) =>
    device.host === requestHost ||
    device.host === unit.host ||
    device.info.hostname === hostname ||
    device.info.serial_number === serial_number;
  store.devices = [unit, ...store.devices.filter((device) => !stale(device))];
  store.bootingDevices = store.bootingDevices.filter(
    (record) => record.hostname !== hostname && record.hostname !== expectedHostname,
  );
  store.selected = unit;
}
