export type LogLevel = 'info' | 'warn' | 'error';

/** How a phase (or the clean-up) reports its progress and log lines to the run. */
export interface PhaseReporter {
  /** A new progress range: `max` steps (0: no bar), progress back to 0. */
  start(max: number, message: string): void;
  advance(delta: number, message?: string): void;
  message(text: string): void;
  log(level: LogLevel, text: string): void;
  /** Final message; the phase's status is left to the run. */
  stop(text: string): void;
}
