// Stand-ins for what the shell frame provides (device store, version rule, URL opener) until it
// lands; same shapes, so the switch is an import.
import type { DeviceClient } from '$lib/device';
import { invoke } from '$lib/host';

class SelectedUnit {
  selected = $state.raw<DeviceClient | undefined>(undefined);
}

export const deviceStore = new SelectedUnit();

const leadingVersion = /^(\d+)\.(\d+)\.(\d+)/;

/** Firmware after 0.2.3 manages projects; a version not starting with three numbers is 0.0.0. */
export function supportsProjectManagement(device: DeviceClient): boolean {
  const match = leadingVersion.exec(device.info.firmware_version);
  const [major, minor, patch] = match ? match.slice(1).map(Number) : [0, 0, 0];
  return major! > 0 || (major === 0 && (minor! > 2 || (minor === 2 && patch! > 3)));
}

/** Hands a URL to the system's handler for its scheme. */
export function openUrl(url: string): Promise<void> {
  return invoke('host:open_url', { url });
}
