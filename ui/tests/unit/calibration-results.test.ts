import { describe, expect, test } from 'vitest';
import type { CalibrationResults } from '$lib/stores/calibration-results';
import {
  buildCalibrationDocument,
  calibrationVerdict,
} from '../../routes/calibration/calibration-document';
import { resultRows } from '../../routes/calibration/results-rows';

const relay = (status: 'pass' | 'fail') => ({
  relay: 0,
  test_voltage: 5,
  closed_current: 0.5,
  open_current: 0,
  status,
});
const usb = (status: 'pass' | 'fail') => ({ port: 0, status, voltage: 5 });

describe('calibration verdict', () => {
  test.each([
    ['no results', null, null],
    ['nothing measured', {}, 'pass'],
    ['empty lists', { relays: [], usb: [] }, 'pass'],
    ['all passing', { relays: [relay('pass')], usb: [usb('pass')] }, 'pass'],
    ['a relay failing', { relays: [relay('pass'), relay('fail')] }, 'fail'],
    ['a USB port failing', { relays: [relay('pass')], usb: [usb('fail')] }, 'fail'],
  ] as [string, CalibrationResults | null, string | null][])(
    '%s gives %s',
    (_what, results, verdict) => {
      expect(calibrationVerdict(results)).toBe(verdict);
    },
  );
});

describe('calibration document', () => {
  test('absent results become empty lists and a zero DUT record; info gives the identity', () => {
    const document = buildCalibrationDocument(
      {},
      { serial_number: '5829147000022', firmware_version: '1.4.0' },
      new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    );
    expect(document).toEqual({
      schema_version: 1,
      tool_version: '0.1.0',
      device_id: '5829147000022',
      timestamp: '2026-01-02T03:04:05.006Z',
      firmware_version: '1.4.0',
      dac: [],
      adc_positive: [],
      adc_negative: [],
      dut_psu: {
        voltage: { points: [], max_error: 0, avg_error: 0 },
        current: { load_ohms: 10, points: [], max_error: 0, avg_error: 0 },
      },
      relays: [],
      usb: [],
    });
  });
});

describe('results table rows', () => {
  test('writes the stated decimals and takes the worst channel', () => {
    const rows = resultRows({
      dac: [0.00004, 0.12345678, 0.1].map((max_error, channel) => ({
        channel,
        points: [],
        max_error,
        avg_error: 0,
      })),
      usb: [
        { port: 0, status: 'pass', voltage: 5.0006 },
        { port: 1, status: 'fail', voltage: 4.7449 },
      ],
    });
    expect(rows).toEqual([
      { phase: 'DAC', badge: '3 channels', variant: 'secondary', details: 'worst error: 0.1235V' },
      {
        phase: 'USB 5V',
        badge: '1/2',
        variant: 'destructive',
        details: 'Port 0: 5.001V, Port 1: 4.745V',
      },
    ]);
  });
});
