import type { PassFail, UsbResult } from '$lib/stores/calibration-results';
import { CalibrationAbortedError, CalibrationStepError, throwIfStopped } from '../errors';
import { readAverage, readSettled } from '../reading';
import { CALIBRATION_SETTINGS } from '../settings';
import type { PhaseContext } from './context';

const USB_PORTS = 2;
const NOMINAL_VOLTS = 5;

/** Switches each USB port on, reads its voltage and resets it. */
export async function testUsbPorts({
  unit,
  reporter,
  signal,
  clock,
}: PhaseContext): Promise<UsbResult[]> {
  const tolerance = CALIBRATION_SETTINGS.tolerance.usb_voltage_tolerance;
  const stopCheck = () => throwIfStopped(signal);
  reporter.start(USB_PORTS, 'Testing USB ports');

  const entries: UsbResult[] = [];
  for (let p = 0; p < USB_PORTS; p++) {
    const port = unit.power.usb(p);
    throwIfStopped(signal);
    reporter.message(`USB${p}: enabling port...`);
    await runUsbStep(`USB${p} enable`, signal, () => port.enable());
    reporter.message(`USB${p}: waiting for voltage to settle...`);
    await runUsbStep(`USB${p} voltage settle`, signal, () =>
      readSettled(() => port.read_voltage(), {
        tolerance: 0.02,
        intervalMs: 50,
        maxSamples: 20,
        throwIfAborted: stopCheck,
        clock,
      }),
    );
    const voltage = await runUsbStep(`USB${p} voltage read`, signal, () =>
      readAverage(() => port.read_voltage(), { throwIfAborted: stopCheck, clock }),
    );
    const status: PassFail = Math.abs(voltage - NOMINAL_VOLTS) <= tolerance ? 'pass' : 'fail';
    await runUsbStep(`USB${p} reset`, signal, () => port.reset());

    entries.push({ port: p, status, voltage });
    const volts = `${voltage.toFixed(3)}V`;
    if (status === 'fail') {
      reporter.log('warn', `USB${p}: FAIL voltage=${volts}`);
      reporter.log('error', `USB${p}: FAIL - voltage=${volts} (±${tolerance}V of 5.0V)`);
    }
    reporter.advance(1, `USB${p}: ${volts} — ${status}`);
  }
  reporter.stop('USB test complete');
  return entries;
}

function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as Error).name === 'AbortError';
}

/** One unit action of the USB test, its failure named by the step. */
export async function runUsbStep<T>(
  name: string,
  signal: AbortSignal,
  action: () => Promise<T>,
): Promise<T> {
  try {
    throwIfStopped(signal);
    const value = await action();
    throwIfStopped(signal);
    return value;
  } catch (error) {
    if (error instanceof CalibrationAbortedError) throw error;
    if (signal.aborted && isAbort(error)) throw new CalibrationAbortedError();
    throw new CalibrationStepError(name, error);
  }
}
