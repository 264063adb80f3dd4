import { systemClock, type Clock } from '$lib/utils/clock';
import { InstrumentError, throwIfStopped } from './errors';
import { withCleanup } from './phases/with-cleanup';
import { readAverage } from './reading';

/** Volts below which a channel counts as empty. */
export const DISCHARGE_THRESHOLD_V = 0.5;
export const DISCHARGE_POLL_MS = 50;
export const PASSIVE_DISCHARGE_TIMEOUT_MS = 30_000;

/** The unit's analog pin operations a discharge uses. */
export interface DischargePin {
  configure_input(): Promise<unknown>;
  configure_output(volts: number): Promise<unknown>;
  read(): Promise<number>;
}

/** A channel swept below 0 V, or seen through the reversed polarity, must not be driven. */
export function needsPassiveDischarge(
  sweepMin: number,
  sweepMax: number,
  inverted: boolean,
): boolean {
  return sweepMin < 0 || sweepMax < 0 || inverted;
}

function averageOf(pin: DischargePin, signal: AbortSignal, clock: Clock): Promise<number> {
  return readAverage(() => pin.read(), { throwIfAborted: () => throwIfStopped(signal), clock });
}

/**
 * Empties a channel through the unit's own output stage, driving 0 V until it reads below the
 * threshold (no time limit: a stop ends it). The pin is an input again afterwards in every case.
 */
export async function activeDischarge(
  pin: DischargePin,
  signal: AbortSignal,
  clock: Clock = systemClock,
): Promise<void> {
  throwIfStopped(signal);
  const before = await averageOf(pin, signal, clock);
  if (before < -DISCHARGE_THRESHOLD_V) {
    throw new InstrumentError(
      `ADC discharge refused: channel reads ${before.toFixed(2)}V — driving the DAC output against a negative voltage would destroy it`,
    );
  }
  // A pin that will not become an input again must not hide why the discharge ended.
  await withCleanup(async () => {
    await pin.configure_output(0);
    for (;;) {
      throwIfStopped(signal);
      const v = await averageOf(pin, signal, clock);
      if (Math.abs(v) < DISCHARGE_THRESHOLD_V) break;
      await clock.sleep(DISCHARGE_POLL_MS, signal);
    }
  }, [() => pin.configure_input()]);
}

/** Lets a channel decay with the pin as an input; answers whether it fell below the threshold in time. */
export async function passiveDischarge(
  pin: DischargePin,
  signal: AbortSignal,
  timeout: number = PASSIVE_DISCHARGE_TIMEOUT_MS,
  clock: Clock = systemClock,
): Promise<boolean> {
  const deadline = clock.now() + timeout;
  for (;;) {
    throwIfStopped(signal);
    const v = await averageOf(pin, signal, clock);
    if (Math.abs(v) < DISCHARGE_THRESHOLD_V) return true;
    if (clock.now() > deadline) return false;
    await clock.sleep(DISCHARGE_POLL_MS, signal);
  }
}
