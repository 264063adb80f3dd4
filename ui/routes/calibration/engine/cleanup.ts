import { errorOrNameText } from '$lib/utils/error-text';
import type { Bk2831eMeter } from './bench/bk2831e-meter';
import type { RelayBoardClient } from './bench/relay-board';
import type { JigGuardedPsu } from './guarded-psu';
import type { PhaseReporter } from './reporter';

/** The unit operations the clean-up uses (the run's retrying view serves them). */
export interface CleanupUnit {
  power: {
    dut(id: number): { disable(): Promise<unknown> };
    usb(id: number): { disable(): Promise<unknown> };
  };
}

/**
 * Leaves the bench safe after the phases, however they ended: every step is attempted whatever
 * became of the others, and a failing one is logged as a warning. Never raises.
 */
export async function cleanupInstruments(
  psu: Pick<JigGuardedPsu, 'setOutput' | 'disconnect'>,
  unit: CleanupUnit,
  board: Pick<RelayBoardClient, 'openAll' | 'disconnect'>,
  dmm: Pick<Bk2831eMeter, 'display' | 'disconnect'>,
  reporter: Pick<PhaseReporter, 'log'>,
  firstError?: unknown,
): Promise<void> {
  const steps: [string, () => Promise<unknown>][] = [
    ['disable PSU output', () => psu.setOutput(false)],
    ['disable DUT PSU', () => unit.power.dut(0).disable()],
    ['disable USB0', () => unit.power.usb(0).disable()],
    ['disable USB1', () => unit.power.usb(1).disable()],
    ['open all relays', () => board.openAll()],
    ['re-enable DMM display', () => dmm.display.set_enabled(true)],
    ['disconnect DMM', () => dmm.disconnect()],
    ['disconnect PSU', () => psu.disconnect()],
    ['disconnect relay board', () => board.disconnect()],
  ];
  for (const [step, action] of steps) {
    try {
      await action();
    } catch (error) {
      reporter.log(
        'warn',
        firstError === undefined
          ? `Failed to ${step}: ${errorOrNameText(error)}`
          : `Cleanup after ${errorOrNameText(firstError)} also failed to ${step}: ${errorOrNameText(error)}`,
      );
    }
  }
}
