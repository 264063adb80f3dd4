import type { DeviceClient } from '$lib/device';

const leadingCore = /^(\d+)\.(\d+)\.(\d+)/;
/** From this firmware on (exclusive) a unit manages projects. */
const lastFirmwareWithoutProjects = '0.2.3';

/** The leading "major.minor.patch" of a version text, or the whole text. */
export function versionCore(version: string): string {
  return leadingCore.exec(version)?.[0] ?? version;
}

/** [major, minor, patch]; [0, 0, 0] for a text that does not begin with three numbers. */
export function parseVersion(version: string): [number, number, number] {
  const match = leadingCore.exec(versionCore(version));
  if (!match) return [0, 0, 0];
  return [Number(match[1]), Number(match[2]), Number(match[3])];
}

export function isNewerVersion(a: string, b: string): boolean {
  const left = parseVersion(a);
  const right = parseVersion(b);
  for (let i = 0; i < 3; i++) {
    if (left[i] !== right[i]) return left[i]! > right[i]!;
  }
  return false;
}

export function supportsProjectManagement(device: DeviceClient): boolean {
  return isNewerVersion(device.info.firmware_version, lastFirmwareWithoutProjects);
}
