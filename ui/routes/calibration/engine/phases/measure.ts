import type { Bk2831eMeter } from '../bench/bk2831e-meter';
import { throwIfStopped } from '../errors';
import { readAverage, readSettled } from '../reading';
import type { PhaseContext } from './context';

export const ANALOG_CHANNELS = 32;

export async function voltageMode(dmm: Bk2831eMeter): Promise<void> {
  await dmm.set_function('VOLT:DC');
  await dmm.voltage_dc.set_auto_range(true);
  await dmm.voltage_dc.set_nplc('DEFault');
}

export async function currentMode(dmm: Bk2831eMeter, range: number): Promise<void> {
  await dmm.set_function('CURR:DC');
  await dmm.current_dc.set_range(range);
  await dmm.current_dc.set_nplc('DEFault');
}

/** One meter fetch. */
export function meterReading({ dmm }: PhaseContext): Promise<number> {
  return readSettled(dmm);
}

/** Up to 8 fetches without pause, until two in a row agree. */
export function settledMeterReading({ dmm, clock }: PhaseContext): Promise<number> {
  return readSettled(dmm, { maxSamples: 8, clock });
}

/** The mean of the unit's readings, checking for a stop around each. */
export function unitAverage(
  { signal, clock }: PhaseContext,
  read: () => Promise<number>,
): Promise<number> {
  return readAverage(read, { throwIfAborted: () => throwIfStopped(signal), clock });
}

/** The meter on its low current range with the low calibre and the load in circuit. */
export async function prepareCurrentMeasurement({ dmm, jig }: PhaseContext): Promise<void> {
  await currentMode(dmm, 0.2);
  await jig.setCurrentCalibre('low');
  await jig.setLoad(true);
}
