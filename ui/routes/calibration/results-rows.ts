import type { BadgeVariant } from '$lib/components/kit/badge';
import type { CalibrationResults, ChannelResult, PassFail } from '$lib/stores/calibration-results';

/** One line of the results table: the phase, its badge, and the details in words. */
export interface ResultRow {
  phase: string;
  badge: string;
  variant: BadgeVariant;
  details: string;
}

function channelsRow(phase: string, entries: ChannelResult[]): ResultRow {
  const worst = Math.max(...entries.map((entry) => entry.max_error));
  return {
    phase,
    badge: `${entries.length} channels`,
    variant: 'secondary',
    // No channel at all has no worst error to show.
    details: `worst error: ${(entries.length > 0 ? worst : 0).toFixed(4)}V`,
  };
}

function passedBadge(checks: { status: PassFail }[]): Pick<ResultRow, 'badge' | 'variant'> & {
  passed: number;
} {
  const passed = checks.filter((check) => check.status === 'pass').length;
  return {
    passed,
    badge: `${passed}/${checks.length}`,
    variant: passed === checks.length ? 'default' : 'destructive',
  };
}

/** The table's rows for the results present, in the run's order. */
export function resultRows(results: CalibrationResults): ResultRow[] {
  const rows: ResultRow[] = [];
  if (results.dac) rows.push(channelsRow('DAC', results.dac));
  if (results.adc_positive) rows.push(channelsRow('ADC (+)', results.adc_positive));
  if (results.adc_negative) rows.push(channelsRow('ADC (-)', results.adc_negative));
  if (results.dut_psu) {
    const { voltage, current } = results.dut_psu;
    rows.push({
      phase: 'DUT PSU',
      badge: 'Completed',
      variant: 'secondary',
      details: `V: ${voltage.max_error.toFixed(4)}V, I: ${current.max_error.toFixed(4)}A`,
    });
  }
  if (results.relays) {
    const { passed, badge, variant } = passedBadge(results.relays);
    rows.push({
      phase: 'Relays',
      badge,
      variant,
      details: `${passed}/${results.relays.length} contacts OK`,
    });
  }
  if (results.usb) {
    const { badge, variant } = passedBadge(results.usb);
    rows.push({
      phase: 'USB 5V',
      badge,
      variant,
      details: results.usb
        .map((entry) => `Port ${entry.port}: ${entry.voltage.toFixed(3)}V`)
        .join(', '),
    });
  }
  return rows;
}
