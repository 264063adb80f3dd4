import type { Clock } from '../../lib/utils/clock';

interface Sleeper {
  due: number;
  wake: () => void;
}

/**
 * A clock that moves only when a test moves it. Unlike fake timers it leaves every other timer
 * real, so a flow's waits can be stepped while its unit I/O runs on real sockets.
 */
export class ManualClock implements Clock {
  #now: number;
  #sleepers: Sleeper[] = [];

  constructor(start = 0) {
    this.#now = start;
  }

  now(): number {
    return this.#now;
  }

  sleep(ms: number, signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return Promise.resolve();
    return new Promise((resolve) => {
      const sleeper: Sleeper = {
        due: this.#now + ms,
        wake: () => {
          this.#sleepers = this.#sleepers.filter((s) => s !== sleeper);
          signal?.removeEventListener('abort', sleeper.wake);
          resolve();
        },
      };
      this.#sleepers.push(sleeper);
      signal?.addEventListener('abort', sleeper.wake, { once: true });
    });
  }

  /** Sleeps not yet ended. */
  get sleeping(): number {
    return this.#sleepers.length;
  }

  /**
   * Moves time on by `ms`, waking the sleepers whose time came in the order of their times; the
   * code each one wakes runs (and may sleep again) before the next is woken.
   */
  async advance(ms: number): Promise<void> {
    const end = this.#now + ms;
    for (;;) {
      const next = this.#sleepers
        .filter((s) => s.due <= end)
        .reduce<Sleeper | undefined>((a, s) => (a && a.due <= s.due ? a : s), undefined);
      if (!next) break;
      this.#now = next.due;
      next.wake();
      await new Promise((resolve) => setImmediate(resolve));
    }
    this.#now = end;
  }

  /** Resolves once some code is asleep on this clock (real time, bounded). */
  async untilSleeping(count = 1, withinMs = 5000): Promise<void> {
    for (const end = performance.now() + withinMs; this.sleeping < count;) {
      if (performance.now() > end)
        throw new Error(`fewer than ${count} sleeps within ${withinMs} ms`);
      await new Promise((resolve) => setImmediate(resolve));
    }
  }
}
