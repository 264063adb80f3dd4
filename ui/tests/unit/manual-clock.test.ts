import { describe, expect, test } from 'vitest';
import { ManualClock } from '../support/manual-clock';

describe('ManualClock', () => {
  test('wakes sleepers in the order of their times, each seeing its own time', async () => {
    const clock = new ManualClock(100);
    const woke: [string, number][] = [];
    const nap = (name: string, ms: number) =>
      clock.sleep(ms).then(() => void woke.push([name, clock.now()]));
    void nap('late', 300);
    void nap('early', 50);
    // A sleeper that sleeps again within the step is woken in the same advance.
    void nap('twice', 100).then(() => nap('again', 100));
    await clock.advance(250);
    expect(woke).toEqual([
      ['early', 150],
      ['twice', 200],
      ['again', 300],
    ]);
    await clock.advance(49);
    expect(woke).toHaveLength(3);
    await clock.advance(1);
    expect(woke[3]).toEqual(['late', 400]);
    expect([clock.now(), clock.sleeping]).toEqual([400, 0]);
  });

  test('an abort wakes a sleeper at once; an aborted signal does not sleep', async () => {
    const clock = new ManualClock();
    const abort = new AbortController();
    const sleeping = clock.sleep(60_000, abort.signal);
    expect(clock.sleeping).toBe(1);
    abort.abort();
    await sleeping;
    expect(clock.sleeping).toBe(0);
    await clock.sleep(60_000, abort.signal);
    expect(clock.now()).toBe(0);
  });
});
