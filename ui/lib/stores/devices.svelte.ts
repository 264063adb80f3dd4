import type { DeviceClient, KX4800Device } from '$lib/device';

/** The units the interface knows and the one every page works on. */
export interface DeviceStore {
  selected: DeviceClient | undefined;
  /** Open read-only handles, at most one per serial number, in the order they answered. */
  devices: DeviceClient[];
  /** Announced units that answered at none of their addresses. */
  bootingDevices: KX4800Device[];
}

class ReactiveDeviceStore implements DeviceStore {
  selected = $state.raw<DeviceClient | undefined>(undefined);
  devices = $state.raw<DeviceClient[]>([]);
  bootingDevices = $state.raw<KX4800Device[]>([]);
}

export function createDeviceStore(): DeviceStore {
  return new ReactiveDeviceStore();
}

export const deviceStore: DeviceStore = createDeviceStore();

/**
 * With nothing selected the first listed unit is; with no unit listed the selection is cleared.
 * A selected handle missing from a non-empty list stays selected.
 */
export function applyAutomaticSelection(store: DeviceStore): void {
  if (store.devices.length === 0) {
    if (store.selected !== undefined) store.selected = undefined;
  } else if (store.selected === undefined) {
    store.selected = store.devices[0];
  }
}
