import type { DeviceClient } from '$lib/device';

/** The first handle reporting `hostname`, else the first reporting `serial`; gaps are skipped. */
export function matchDevice(
  devices: readonly (DeviceClient | undefined)[],
  hostname: string,
  serial: string,
): DeviceClient | undefined {
  const present = devices.filter((device): device is DeviceClient => device !== undefined);
  return (
    present.find((device) => device.info.hostname === hostname) ??
    present.find((device) => device.info.serial_number === serial)
  );
}
