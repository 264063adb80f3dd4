import { describe, expect, test } from 'vitest';
import type { DeviceInfo } from '$lib/device';
import { defaultInfo } from '../../../tests/fake-unit/unit.js';
import {
  calibrationText,
  diskUsage,
  memoryUsage,
  segmentText,
  temperature,
} from '../../routes/settings/figures';

const info = (fields: Partial<DeviceInfo> = {}): DeviceInfo =>
  ({ ...defaultInfo(), ...fields }) as DeviceInfo;

describe('settings figures', () => {
  test('disk totals round to one decimal and segments are shares of the capacity', () => {
    const disk = diskUsage(
      info({ disk_used: 12_345_678_901, docker_used: 2_345_678_901, disk_total: 31_000_000_000 }),
    );
    expect([disk.totalUsed, disk.totalCapacity]).toEqual(['12.3', '31']);
    const [system, projects] = disk.segments;
    if (!system || !projects) throw new Error(`two segments expected, got ${disk.segments.length}`);
    expect(system.usage).toBeCloseTo(32.26, 2);
    expect(projects.usage).toBeCloseTo(7.57, 2);
    expect([segmentText(system), segmentText(projects)]).toEqual([
      'System: 10.0 GB',
      'Projects: 2.3 GB',
    ]);
  });

  test('without info every figure is a placeholder; missing sensors hide their rows', () => {
    const disk = diskUsage(undefined);
    expect([disk.totalUsed, disk.totalCapacity]).toEqual(['?', '?']);
    expect(disk.segments.map((s) => [s.usage, s.sizeGB])).toEqual([
      [0, 0],
      [0, 0],
    ]);
    expect(memoryUsage(undefined)?.totalUsed).toBe('?');
    expect(temperature(undefined)).toBe('?');

    expect(memoryUsage(info({ ram_total: undefined }))).toBeUndefined();
    expect(memoryUsage(info({ ram_used: undefined }))).toBeUndefined();
    expect(temperature(info({ cpu_temperature: undefined }))).toBeUndefined();
    expect(temperature(info({ cpu_temperature: 47 }))).toBe('47.0');
    expect(segmentText({ name: 'Used', usage: 0, color: '', sizeGB: undefined })).toBe(
      'Used: ? GB',
    );
  });

  // Halves go up, as everywhere on the page; a plain toFixed would show 47.0 for 47.05.
  test.for([
    [47.05, '47.1'],
    [2.05, '2.1'],
    [38.44, '38.4'],
  ] as const)('a temperature of %s °C reads %s', ([celsius, shown]) => {
    expect(temperature(info({ cpu_temperature: celsius }))).toBe(shown);
  });

  test('a segment size reads with one decimal, halves up', () => {
    expect(segmentText({ name: 'System', usage: 0, color: '', sizeGB: 1.45 })).toBe(
      'System: 1.5 GB',
    );
  });

  test.for([
    ['0.1.9', '2026-03-04T10:00:00Z', 'Calibration status unavailable'],
    ['0.2.0', null, 'Not calibrated'],
    ['0.2.0', '2026-03-04T10:00:00Z', 'Calibrated 2026-03-04'],
    ['1.4.0', undefined, 'Not calibrated'],
  ] as const)('firmware %s calibrated at %s reads "%s"', ([firmware, at, expected]) => {
    const part = calibrationText(
      info({ firmware_version: firmware }),
      { enabled: true, loaded: true, last_error: null, calibrated_at: at },
      (date) => date.toISOString().slice(0, 10),
    );
    expect(part.text + (part.date ?? '')).toBe(expected);
  });
});
