import * as v from 'valibot';
import type { DeviceClient } from '$lib/device';
import { call } from '$lib/host';
import { firmwareManifestUrl } from '$lib/shell/settings';
import { isNewerVersion } from '$lib/shell/versions';

/** The latest unit firmware as the maker's content host describes it. */
export const ServerManifest = v.object({
  version: v.string(),
  notes: v.string(),
  pub_date: v.string(),
  url: v.string(),
});
export type ServerManifest = v.InferOutput<typeof ServerManifest>;

export interface FirmwareManifestStore {
  manifest: ServerManifest | null;
  /** True once the first manifest request ended, however it ended. */
  checked: boolean;
  /** True once the firmware-update toast was raised. */
  toastShown: boolean;
}

class ReactiveFirmwareManifestStore implements FirmwareManifestStore {
  manifest = $state.raw<ServerManifest | null>(null);
  checked = $state(false);
  toastShown = $state(false);
}

export function createFirmwareManifestStore(): FirmwareManifestStore {
  return new ReactiveFirmwareManifestStore();
}

export const firmwareManifest: FirmwareManifestStore = createFirmwareManifestStore();

/** Asks the core for the manifest once; never fails (a failure leaves no manifest). */
export async function fetchFirmwareManifest(
  store: FirmwareManifestStore = firmwareManifest,
): Promise<void> {
  try {
    const reply = await call('fetch_server_firmware_manifest', { url: firmwareManifestUrl });
    store.manifest = v.parse(ServerManifest, reply);
  } catch (error) {
    console.warn('Failed to fetch device firmware manifest', error);
    store.manifest = null;
  } finally {
    store.checked = true;
  }
}

export function isFirmwareUpdateAvailable(
  device: DeviceClient,
  store: FirmwareManifestStore = firmwareManifest,
): boolean {
  if (store.manifest === null) return false;
  return isNewerVersion(store.manifest.version, device.info.firmware_version);
}
