import type { ChannelResult } from '$lib/stores/calibration-results';
import { CALIBRATION_SETTINGS } from '../settings';
import { adcSweep } from './adc-sweep';
import type { PhaseContext } from './context';
import { withCleanup } from './with-cleanup';

/** Positive voltages; the channels are emptied actively afterwards. */
export function calibrateAdcPositive(ctx: PhaseContext): Promise<ChannelResult[]> {
  return adcSweep(ctx, {
    label: 'ADC positive',
    logPrefix: 'ADC+',
    sweepMin: 0,
    sweepMax: 25,
    pointCount: CALIBRATION_SETTINGS.sweep.adcPositive,
  });
}

/**
 * Negative voltages through the polarity relays; the channels are left to decay, since
 * driving them against a negative charge would destroy the output stage.
 */
export async function calibrateAdcNegative(ctx: PhaseContext): Promise<ChannelResult[]> {
  const { psu, jig } = ctx;
  await psu.setOutput(false);
  return withCleanup(async () => {
    await jig.setPolarity(true);
    return adcSweep(ctx, {
      label: 'ADC negative',
      logPrefix: 'ADC-',
      sweepMin: 0,
      sweepMax: -25,
      pointCount: CALIBRATION_SETTINGS.sweep.adcNegative,
    });
  }, [() => psu.setOutput(false), () => jig.setPolarity(false)]);
}
