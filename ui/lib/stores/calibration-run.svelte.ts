// The application-wide record of the calibration run. The calibration page fills it; the
// shell only reads whether a run is busy (its health checks pause meanwhile).

import { systemClock, type Clock } from '$lib/utils/clock';
import { CALIBRATION_PHASES, phaseIndex } from './calibration-phases';
import type { CalibrationResults } from './calibration-results';

/**
 * "cleanup": the outcome is known (see `outcome`) but the bench clean-up and the re-enabling
 * of the unit's corrections still use the instruments and the unit; no new run may start.
 */
export type CalibrationRunStatus =
  'idle' | 'setup' | 'running' | 'cleanup' | 'done' | 'stopped' | 'error';

export type RunOutcome = 'done' | 'stopped' | 'error';

export type PhaseStatus = 'pending' | 'running' | 'done' | 'error';

export type RunLogLevel = 'info' | 'warn' | 'error';

export interface PhaseRecord {
  name: string;
  status: PhaseStatus;
  progress: number;
  /** 0: the phase shows no progress bar. */
  max: number;
  message: string;
}

export interface RunLogEntry {
  level: RunLogLevel;
  message: string;
  /** Milliseconds since the epoch when the entry was added. */
  timestamp: number;
}

/** How a phase writes its progress and log lines; one per phase row. */
export interface RunPhaseReporter {
  start(max: number, message: string): void;
  advance(delta: number, message?: string): void;
  message(text: string): void;
  log(level: RunLogLevel, text: string): void;
  stop(text: string): void;
}

function freshPhases(): PhaseRecord[] {
  return CALIBRATION_PHASES.map(({ name }) => ({
    name,
    status: 'pending',
    progress: 0,
    max: 0,
    message: '',
  }));
}

export class CalibrationRunStore {
  status = $state<CalibrationRunStatus>('idle');
  /** How the run ended, set the moment it ended; kept through "cleanup". */
  outcome = $state<RunOutcome | null>(null);
  currentPhase = $state<string | null>(null);
  phases = $state<PhaseRecord[]>(freshPhases());
  error = $state<string | null>(null);
  /** The run's own record (not a copy): a stopped run hands over what its phases put in. */
  results = $state.raw<CalibrationResults | null>(null);
  logs = $state<RunLogEntry[]>([]);
  /** The unit the results were measured on; saving, upload and the report act on no other. */
  serialNumber = $state<string | null>(null);

  #generation = 0;

  /** From the start of a run until its clean-up and the re-enabling have finished. */
  get isBusy(): boolean {
    return this.status === 'setup' || this.status === 'running' || this.status === 'cleanup';
  }

  /** What the page shows: the outcome at once, also while the clean-up still runs. */
  get shownStatus(): Exclude<CalibrationRunStatus, 'cleanup'> {
    if (this.status !== 'cleanup') return this.status;
    return this.outcome ?? 'idle';
  }

  /**
   * Back to a fresh record. Ignored while a run is under way. During "cleanup" the record is
   * cleared but the status stays busy until the clean-up has finished; the old run's later
   * writes are dropped.
   */
  reset(): void {
    if (this.status === 'setup' || this.status === 'running') return;
    this.#generation += 1;
    if (this.status !== 'cleanup') this.status = 'idle';
    this.outcome = null;
    this.currentPhase = null;
    this.phases = freshPhases();
    this.error = null;
    this.results = null;
    this.logs = [];
    this.serialNumber = null;
  }

  /** A run that could not even open the unit: nothing to clean, the record is not reset. */
  recordOpenFailure(text: string, clock: Clock = systemClock): void {
    this.error = text;
    this.status = 'error';
    this.logs.push({ level: 'error', message: text, timestamp: clock.now() });
  }

  /** Resets the record for a new run on the unit with `serialNumber` and enters "setup". */
  begin(serialNumber: string | null, clock: Clock = systemClock): RunRecorder {
    this.reset();
    this.status = 'setup';
    this.serialNumber = serialNumber;
    return new RunRecorder(this, this.#generation, clock);
  }

  /** Changes at every reset: what was begun on an earlier record no longer writes here. */
  get generation(): number {
    return this.#generation;
  }

  /** Whether what was begun at `generation` still writes here. */
  isCurrent(generation: number): boolean {
    return generation === this.#generation;
  }
}

/**
 * One run's writer into the store. After a reset the store belongs to nobody's run, and the
 * writes of this one (late clean-up lines) are dropped, except that its end releases "cleanup".
 */
export class RunRecorder {
  readonly #store: CalibrationRunStore;
  readonly #generation: number;
  readonly #clock: Clock;

  constructor(store: CalibrationRunStore, generation: number, clock: Clock) {
    this.#store = store;
    this.#generation = generation;
    this.#clock = clock;
  }

  get #live(): CalibrationRunStore | undefined {
    return this.#store.isCurrent(this.#generation) ? this.#store : undefined;
  }

  /** The error recorded for this run (none once the store was reset). */
  get error(): string | null {
    return this.#live?.error ?? null;
  }

  get outcome(): RunOutcome | null {
    return this.#live?.outcome ?? null;
  }

  log(level: RunLogLevel, message: string): void {
    this.#live?.logs.push({ level, message, timestamp: this.#clock.now() });
  }

  phaseStarted(id: string): void {
    const store = this.#live;
    if (!store) return;
    store.status = 'running';
    store.currentPhase = id;
    const phase = store.phases[phaseIndex(id)];
    if (phase) phase.status = 'running';
  }

  phaseCompleted(id: string): void {
    const phase = this.#live?.phases[phaseIndex(id)];
    if (phase) phase.status = 'done';
  }

  /** The run ended as `outcome`; the clean-up still follows, so the status stays busy. */
  settle(outcome: 'done' | 'stopped', results: CalibrationResults): void {
    const store = this.#live;
    if (!store) return;
    store.results = results;
    store.outcome = outcome;
    store.status = 'cleanup';
    store.currentPhase = null;
  }

  /**
   * The run failed with `text` (kept when an error is already recorded). A phase still
   * "running" takes "error" — the one under way, or the Setup row after a failed detection.
   */
  fail(text: string): void {
    const store = this.#live;
    if (!store) return;
    store.error ??= text;
    store.outcome = 'error';
    store.status = 'cleanup';
    const running = store.currentPhase === null ? -1 : phaseIndex(store.currentPhase);
    for (const [index, phase] of store.phases.entries()) {
      if (phase.status === 'running' && (running < 0 || index === running)) phase.status = 'error';
    }
    store.currentPhase = null;
  }

  /** A failure after the outcome that does not change it (a "done" run keeps "done"). */
  failAfterOutcome(text: string): void {
    const store = this.#live;
    if (!store) return;
    store.error = text;
    if (store.outcome !== 'done') store.outcome = 'error';
  }

  /** Clean-up and re-enabling are over: the store shows the outcome and is no longer busy. */
  finish(): void {
    const store = this.#store;
    if (store.status !== 'cleanup') return;
    store.status = this.#live?.outcome ?? 'idle';
  }

  reporter(id: string): RunPhaseReporter {
    const index = phaseIndex(id);
    const row = (): PhaseRecord | undefined => this.#live?.phases[index];
    return {
      start: (max, message) => {
        const phase = row();
        if (!phase) return;
        phase.max = max;
        phase.progress = 0;
        phase.message = message;
      },
      advance: (delta, message) => {
        const phase = row();
        if (!phase) return;
        phase.progress += delta;
        if (message !== undefined) phase.message = message;
      },
      message: (text) => {
        const phase = row();
        if (phase) phase.message = text;
      },
      log: (level, text) => this.log(level, text),
      stop: (text) => {
        const phase = row();
        if (phase) phase.message = text;
      },
    };
  }
}

export function createCalibrationRunStore(): CalibrationRunStore {
  return new CalibrationRunStore();
}

export const calibrationRun = createCalibrationRunStore();
