import { describe, expect, test } from 'vitest';
import type { Clock } from '$lib/utils/clock';
import { createCalibrationRunStore } from './calibration-run.svelte';

const clockAt = (now: number): Clock => ({ now: () => now, sleep: async () => {} });

describe('phase reporter', () => {
  test('writes only its own row and keeps the status', () => {
    const store = createCalibrationRunStore();
    const run = store.begin('5829147000042');
    run.phaseStarted('dac');
    const dac = run.reporter('dac');
    dac.start(32, 'DAC calibration');
    dac.advance(1);
    dac.advance(2, 'DA2 done');
    expect(store.phases[1]).toEqual({
      name: 'DAC Calibration',
      status: 'running',
      progress: 3,
      max: 32,
      message: 'DA2 done',
    });
    dac.message('Calibrating DA3...');
    expect(store.phases[1]?.message).toBe('Calibrating DA3...');
    dac.stop('DAC calibration complete');
    expect(store.phases[1]).toMatchObject({
      status: 'running',
      message: 'DAC calibration complete',
    });
    dac.start(8, 'again');
    expect(store.phases[1]).toMatchObject({ progress: 0, max: 8 });
    expect(store.phases.filter((p) => p.max !== 0)).toHaveLength(1);
  });

  test.each(['cleanup', 'no-such-phase', 'setup'])('"%s" reports on the Setup row', (id) => {
    const store = createCalibrationRunStore();
    store.begin(null).reporter(id).message('here');
    expect(store.phases[0]?.message).toBe('here');
  });

  test('log entries carry the time they were added, in order', () => {
    const store = createCalibrationRunStore();
    let now = 1000;
    const run = store.begin(null, { now: () => now, sleep: async () => {} });
    run.reporter('usb').log('warn', 'first');
    now = 2500;
    run.log('error', 'second');
    expect(store.logs).toEqual([
      { level: 'warn', message: 'first', timestamp: 1000 },
      { level: 'error', message: 'second', timestamp: 2500 },
    ]);
  });
});

describe('run status', () => {
  test('busy from the start until the clean-up has finished; the outcome shows at once', () => {
    const store = createCalibrationRunStore();
    expect(store.isBusy).toBe(false);
    const run = store.begin('S1');
    expect([store.status, store.isBusy, store.serialNumber]).toEqual(['setup', true, 'S1']);
    run.phaseStarted('setup');
    expect(store.status).toBe('running');
    const results = {};
    run.settle('done', results);
    expect([store.status, store.shownStatus, store.isBusy]).toEqual(['cleanup', 'done', true]);
    expect(store.results).toBe(results);
    expect(store.currentPhase).toBeNull();
    run.finish();
    expect([store.status, store.isBusy]).toEqual(['done', false]);
  });

  test('a failure marks the phase under way, and none between phases', () => {
    const store = createCalibrationRunStore();
    const during = store.begin(null);
    during.phaseStarted('setup');
    during.phaseCompleted('setup');
    during.phaseStarted('dac');
    during.fail('Gross error');
    expect(store.phases.map((p) => p.status).slice(0, 3)).toEqual(['done', 'error', 'pending']);
    expect([store.error, store.shownStatus]).toEqual(['Gross error', 'error']);

    during.finish();
    store.reset();
    const between = store.begin(null);
    between.phaseStarted('setup');
    between.phaseCompleted('setup');
    between.fail('board gone');
    expect(store.phases[0]?.status).toBe('done');
    expect(store.phases.some((p) => p.status === 'error')).toBe(false);
  });

  test('a failed detection leaves the Setup row "error"; a later failure keeps the first text', () => {
    const store = createCalibrationRunStore();
    const run = store.begin(null);
    run.phaseStarted('setup');
    run.fail('No device responded. Scanned: ');
    run.fail('something later');
    expect(store.phases[0]?.status).toBe('error');
    expect(store.error).toBe('No device responded. Scanned: ');
  });

  test('a failure after "done" keeps "done"; after a stop it makes the run "error"', () => {
    const store = createCalibrationRunStore();
    const done = store.begin(null);
    done.settle('done', {});
    done.failAfterOutcome('late');
    done.finish();
    expect([store.status, store.error]).toEqual(['done', 'late']);

    store.reset();
    const stopped = store.begin(null);
    stopped.settle('stopped', {});
    stopped.failAfterOutcome('late');
    stopped.finish();
    expect(store.status).toBe('error');
  });

  test('reset is ignored while a run is under way', () => {
    const store = createCalibrationRunStore();
    const run = store.begin('S1');
    run.phaseStarted('setup');
    run.log('info', 'kept');
    store.reset();
    expect([store.status, store.logs.length, store.serialNumber]).toEqual(['running', 1, 'S1']);
  });

  test("reset during clean-up clears the record, stays busy, and drops the old run's writes", () => {
    const store = createCalibrationRunStore();
    const run = store.begin('S1', clockAt(5));
    run.phaseStarted('dac');
    run.settle('stopped', { dac: [] });
    store.reset();
    expect([store.status, store.shownStatus, store.isBusy]).toEqual(['cleanup', 'idle', true]);
    expect([store.results, store.serialNumber, store.phases[1]?.status]).toEqual([
      null,
      null,
      'pending',
    ]);
    run.log('warn', 'Failed to disconnect DMM: gone');
    run.reporter('cleanup').message('late');
    run.failAfterOutcome('Failed to re-enable');
    expect([store.logs, store.error, store.phases[0]?.message]).toEqual([[], null, '']);
    run.finish();
    expect([store.status, store.isBusy]).toEqual(['idle', false]);
  });

  test('an open failure records the text without resetting', () => {
    const store = createCalibrationRunStore();
    store.recordOpenFailure('Failed to open device for calibration: refused', clockAt(7));
    expect(store.status).toBe('error');
    expect(store.logs).toEqual([
      { level: 'error', message: 'Failed to open device for calibration: refused', timestamp: 7 },
    ]);
    expect(store.phases.every((p) => p.status === 'pending')).toBe(true);
  });
});
