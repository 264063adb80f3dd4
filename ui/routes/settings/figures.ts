import type { CalibrationState, DeviceInfo } from '$lib/device';
import { isNewerVersion } from '$lib/shell/versions';

/** The first firmware that reports its calibration state. */
const firstFirmwareWithCalibration = '0.2.0';
const bytesPerGB = 1e9;

export interface UsageSegment {
  name: string;
  /** Share of the bar in percent. */
  usage: number;
  color: string;
  sizeGB: number | undefined;
}

export interface Usage {
  segments: UsageSegment[];
  /** The totals as shown, "?" while unknown. */
  totalUsed: string;
  totalCapacity: string;
}

/** To one decimal, halves up (47.05 → 47.1, where toFixed alone gives 47.0). */
const roundToTenth = (value: number) => Math.round(value * 10) / 10;
const oneDecimal = (value: number) => roundToTenth(value).toFixed(1);

/** Bytes as GB with one decimal (12,345,678,901 → 12.3). */
export function toGB(bytes: number): number {
  return roundToTenth(bytes / bytesPerGB);
}

const shown = (bytes: number | undefined) => (bytes === undefined ? '?' : String(toGB(bytes)));
const share = (part: number, whole: number) => (part / whole) * 100;

export const segmentColors = {
  system: '#f97316',
  projects: '#22c55e',
  memory: '#3b82f6',
} as const;

export function diskUsage(info: DeviceInfo | undefined): Usage {
  const system = info && info.disk_used - info.docker_used;
  return {
    segments: [
      {
        name: 'System',
        usage: info ? share(info.disk_used - info.docker_used, info.disk_total) : 0,
        color: segmentColors.system,
        sizeGB: system === undefined ? 0 : toGB(system),
      },
      {
        name: 'Projects',
        usage: info ? share(info.docker_used, info.disk_total) : 0,
        color: segmentColors.projects,
        sizeGB: info ? toGB(info.docker_used) : 0,
      },
    ],
    totalUsed: shown(info?.disk_used),
    totalCapacity: shown(info?.disk_total),
  };
}

/** Nothing when the unit reports no memory figures; placeholders while `info` is unknown. */
export function memoryUsage(info: DeviceInfo | undefined): Usage | undefined {
  const used = info?.ram_used;
  const total = info?.ram_total;
  if (info && (used === undefined || total === undefined)) return undefined;
  return {
    segments: [
      {
        name: 'Used',
        usage: used !== undefined && total !== undefined ? share(used, total) : 0,
        color: segmentColors.memory,
        sizeGB: used === undefined ? 0 : toGB(used),
      },
    ],
    totalUsed: shown(used),
    totalCapacity: shown(total),
  };
}

/** "47.0"; "?" while unknown; nothing when the unit has no sensor. */
export function temperature(info: DeviceInfo | undefined): string | undefined {
  if (!info) return '?';
  return info.cpu_temperature === undefined ? undefined : oneDecimal(info.cpu_temperature);
}

/** The segment's label and tooltip: "System: 10.0 GB". */
export function segmentText(segment: UsageSegment): string {
  const size = segment.sizeGB === undefined ? '?' : oneDecimal(segment.sizeGB);
  return `${segment.name}: ${size} GB`;
}

export function isCalibrationUnavailable(info: DeviceInfo | undefined): boolean {
  const version = info?.firmware_version;
  return version === undefined || isNewerVersion(firstFirmwareWithCalibration, version);
}

/** The calibration part of the identity line, given a received state. */
export function calibrationText(
  info: DeviceInfo | undefined,
  state: CalibrationState,
  formatDate: (date: Date) => string = (date) => date.toLocaleDateString(),
): { text: string; date?: string } {
  if (isCalibrationUnavailable(info)) return { text: 'Calibration status unavailable' };
  if (state.calibrated_at) {
    return { text: 'Calibrated ', date: formatDate(new Date(state.calibrated_at)) };
  }
  return { text: 'Not calibrated' };
}
