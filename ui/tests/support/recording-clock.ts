import type { Clock } from '../../lib/utils/clock';

/**
 * A virtual clock whose sleeps end at once, moving its time on by their length: a flow with
 * long waits runs in microseconds, and `sleeps` tells which waits it made.
 */
export class RecordingClock implements Clock {
  readonly sleeps: number[] = [];
  #now: number;

  constructor(start = 0) {
    this.#now = start;
  }

  now(): number {
    return this.#now;
  }

  async sleep(ms: number, signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return;
    this.sleeps.push(ms);
    this.#now += ms;
  }

  /** Total virtual time slept. */
  get slept(): number {
    return this.sleeps.reduce((a, b) => a + b, 0);
  }
}
