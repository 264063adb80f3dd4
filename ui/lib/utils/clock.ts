/**
 * The time source of long page flows (polls, reconnect windows, retries). Flows take a
 * `Clock` in their constructor so their tests can run on fake timers in milliseconds.
 */
export interface Clock {
  /** Milliseconds since the epoch. */
  now(): number;
  /** Resolves after `ms`; resolves at once when `signal` is already aborted or aborts meanwhile. */
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  sleep: (ms, signal) =>
    new Promise<void>((resolve) => {
      if (signal?.aborted) {
        resolve();
        return;
      }
      const done = () => {
        clearTimeout(timer);
        signal?.removeEventListener('abort', done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      signal?.addEventListener('abort', done, { once: true });
    }),
};

/**
 * Like an interval on `clock`: starts `attempt` every `periodMs`, whether or not the one
 * before has ended, until `signal` aborts.
 */
export async function every(
  clock: Clock,
  periodMs: number,
  signal: AbortSignal,
  attempt: () => void,
): Promise<void> {
  for (;;) {
    await clock.sleep(periodMs, signal);
    if (signal.aborted) return;
    attempt();
  }
}
