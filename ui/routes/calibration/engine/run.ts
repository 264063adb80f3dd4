import type { DeviceClient } from '$lib/device';
import type { CalibrationResults, Point } from '$lib/stores/calibration-results';
import { systemClock, type Clock } from '$lib/utils/clock';
import { errorOrNameText, toError } from '$lib/utils/error-text';
import { CalibrationJig } from './calibration-jig';
import { cleanupInstruments } from './cleanup';
import { connectInstruments } from './detection';
import { CalibrationAbortedError, throwIfStopped } from './errors';
import { JigGuardedPsu, withLowOcp } from './guarded-psu';
import type { MeasuringPhaseId, PhaseId, PhaseSwitches } from './phases-table';
import {
  calibrateAdcNegative,
  calibrateAdcPositive,
  calibrateDac,
  calibrateDutPsu,
  calibrateRelay0Forward,
  calibrateRelay0Reverse,
  testRelayContacts,
  testUsbPorts,
  type PhaseContext,
} from './phases';
import type { PhaseReporter } from './reporter';
import { configureRunLogging, teardownRunLogging } from './run-logging';
import { channelResult } from './statistics';

export interface RunCallbacks {
  onPhaseStart(id: PhaseId): void;
  onPhaseComplete(id: PhaseId): void;
  /** The reporter of a phase's row; "cleanup" reports on the Setup row. */
  createReporter(id: PhaseId | 'cleanup'): PhaseReporter;
  onComplete(results: CalibrationResults): void;
  onStopped(results: CalibrationResults): void;
  onError(error: Error): void;
}

type ResultKey = keyof CalibrationResults;

/** What each measuring phase runs and where its result goes. */
export interface PhaseRunners {
  dac: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['dac']>>;
  adcPositive: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['adc_positive']>>;
  adcNegative: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['adc_negative']>>;
  dutPsu: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['dut_psu']>>;
  relays: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['relays']>>;
  relay0CurrentPositive: (ctx: PhaseContext) => Promise<Point[]>;
  relay0CurrentNegative: (ctx: PhaseContext) => Promise<Point[]>;
  usb: (ctx: PhaseContext) => Promise<NonNullable<CalibrationResults['usb']>>;
}

export const PHASE_RUNNERS: PhaseRunners = {
  dac: calibrateDac,
  adcPositive: calibrateAdcPositive,
  adcNegative: calibrateAdcNegative,
  dutPsu: calibrateDutPsu,
  relays: testRelayContacts,
  relay0CurrentPositive: calibrateRelay0Forward,
  relay0CurrentNegative: calibrateRelay0Reverse,
  usb: testUsbPorts,
};

const SLOTS: readonly { id: MeasuringPhaseId; key?: ResultKey; lowOcp?: boolean }[] = [
  { id: 'dac', key: 'dac' },
  { id: 'adcPositive', key: 'adc_positive', lowOcp: true },
  { id: 'adcNegative', key: 'adc_negative', lowOcp: true },
  { id: 'dutPsu', key: 'dut_psu' },
  { id: 'relays', key: 'relays' },
  { id: 'relay0CurrentPositive' },
  { id: 'relay0CurrentNegative' },
  { id: 'usb', key: 'usb' },
];

export interface RunOptions {
  clock?: Clock;
  /** Phases to run in place of the real ones. */
  phases?: Partial<PhaseRunners>;
}

/** Relay 0's current points go onto its contact result, forward then reverse. */
function attachRelay0Calibration(results: CalibrationResults, points: Point[]): void {
  if (points.length === 0) return;
  const entry = results.relays?.find((relay) => relay.relay === 0);
  if (!entry) {
    throw new Error('Relay 0 current calibration requires an existing Relay 0 contact result');
  }
  entry.calibration = channelResult(0, [...points], (point) => point.reading ?? 0);
}

/**
 * Setup (instrument detection), then the switched-on phases with a bench reset before each
 * slot, then the clean-up. The outcome goes to the callbacks before the clean-up; a stop is
 * not a failure. Answers the results record the phases filled.
 */
export async function runCalibration(
  unit: DeviceClient,
  switches: PhaseSwitches,
  callbacks: RunCallbacks,
  stopSignal: AbortSignal,
  options: RunOptions = {},
): Promise<CalibrationResults> {
  if ((switches.relay0CurrentPositive || switches.relay0CurrentNegative) && !switches.relays) {
    throw new Error('Relay 0 current calibration requires relay contact testing to be enabled');
  }
  const clock = options.clock ?? systemClock;
  const runners: PhaseRunners = { ...PHASE_RUNNERS, ...options.phases };

  await configureRunLogging();
  callbacks.onPhaseStart('setup');
  // A failed detection has released what it connected: nothing to clean up.
  const {
    dmm,
    psu: supply,
    board,
  } = await connectInstruments(unit, callbacks.createReporter('setup'));
  callbacks.onPhaseComplete('setup');

  const jig = new CalibrationJig(board);
  const psu = new JigGuardedPsu(supply, jig);
  const cleanupReporter = callbacks.createReporter('cleanup');
  const results: CalibrationResults = {};
  const relay0Points: Point[] = [];
  let failure: Error | undefined;

  try {
    await psu.setCurrent(1.5);
    await psu.setOcp(2);
    await psu.setOcpEnabled(true);
    await dmm.display.set_enabled(false);

    for (const slot of SLOTS) {
      await psu.setOutput(false);
      await jig.safeReset();
      if (!switches[slot.id]) continue;
      throwIfStopped(stopSignal);
      callbacks.onPhaseStart(slot.id);
      const ctx: PhaseContext = {
        unit,
        dmm,
        psu,
        jig,
        reporter: callbacks.createReporter(slot.id),
        signal: stopSignal,
        clock,
      };
      const phase = runners[slot.id] as (ctx: PhaseContext) => Promise<unknown>;
      const result = slot.lowOcp ? await withLowOcp(psu, () => phase(ctx)) : await phase(ctx);
      if (slot.key) {
        (results as Record<ResultKey, unknown>)[slot.key] = result;
      } else {
        relay0Points.push(...(result as Point[]));
        attachRelay0Calibration(results, relay0Points);
      }
      callbacks.onPhaseComplete(slot.id);
    }
    callbacks.onComplete(results);
  } catch (error) {
    if (error instanceof CalibrationAbortedError) {
      callbacks.onStopped(results);
    } else {
      failure = toError(error);
      callbacks.onError(failure);
    }
  }

  await cleanupInstruments(psu, unit, board, dmm, cleanupReporter, failure);
  try {
    await teardownRunLogging();
  } catch (error) {
    if (!failure) throw toError(error);
    cleanupReporter.log(
      'warn',
      `Cleanup after ${errorOrNameText(failure)} also failed to teardown calibration logging: ${errorOrNameText(error)}`,
    );
  }
  if (failure) throw failure;
  return results;
}
