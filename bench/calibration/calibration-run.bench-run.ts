// One complete calibration run on the simulated jig, with the instruments' wires modelled at
// their line rates and the meter's pacing, beside the floor: the same run on a virtual clock,
// where only the wire times and the fixed pauses take time. Prints figures; asserts nothing.
import { loadavg } from 'node:os';
import { test } from 'vitest';
import { DeviceClient } from '$lib/device';
import type { Clock } from '$lib/utils/clock';
import { systemClock } from '$lib/utils/clock';
import {
  CALIBRATION_PHASES,
  ENABLED_PHASES,
  type PhaseId,
} from '../../ui/routes/calibration/engine/phases-table';
import { withRetryOnce } from '../../ui/routes/calibration/engine/retry-once';
import { runCalibration } from '../../ui/routes/calibration/engine/run';
import type { PhaseReporter } from '../../ui/routes/calibration/engine/reporter';
import { FakeCore } from '../../ui/tests/support/fake-core';
import { INSTRUMENT_COMMANDS, startJigUnit } from '../../tests/sim-jig/index.js';
import {
  LineModel,
  VirtualClock,
  WorkClock,
  latenessOf,
  preciseClock,
  type LineFigures,
} from './line-model';

const PHASES: PhaseId[] = CALIBRATION_PHASES.map((phase) => phase.id);

interface RunFigures {
  /** ms per phase, from its start to its completion. */
  phases: Map<PhaseId, number>;
  total: number;
  line: LineFigures;
  /** ms the run's own waits took on its clock (virtual run only). */
  pauses?: number;
  unitCalls: number;
  /** ms spent waiting for the unit's answers (the fake unit answers in this process). */
  unitMs: number;
  /** ms the instrument commands took beyond their modelled wire and pacing time. */
  lineSlackMs: number;
  summary: string;
}

const realFetch = globalThis.fetch;

const quiet: PhaseReporter = {
  start: () => {},
  advance: () => {},
  message: () => {},
  log: () => {},
  stop: () => {},
};

/**
 * Runs the whole calibration once. `runClock` is what the run waits on, `lineClock` what the
 * modelled wires take their time on, `now` what the phases are timed with.
 */
async function completeRun(
  runClock: Clock,
  lineClock: Clock,
  now: () => number,
): Promise<RunFigures> {
  const { unit, instruments } = await startJigUnit({
    seed: 1,
    clock: { now: () => runClock.now() },
  });
  const line = new LineModel(lineClock, (cmd, args) => instruments.answer(cmd, args));
  const core = new FakeCore();
  let commandMs = 0;
  for (const cmd of INSTRUMENT_COMMANDS) {
    core.handle(cmd, async (args) => {
      const start = now();
      try {
        return await line.call(cmd, args);
      } finally {
        commandMs += now() - start;
      }
    });
  }
  core.handle('host:log.forward', () => null);
  core.install();
  let unitCalls = 0;
  let unitMs = 0;
  const countingFetch: typeof fetch = async (input, init) => {
    unitCalls++;
    const start = now();
    try {
      return await realFetch(input, init);
    } finally {
      unitMs += now() - start;
    }
  };
  try {
    const device = await DeviceClient.open(unit.address, { label: 'interface calibration' });
    const stop = new AbortController();
    const phases = new Map<PhaseId, number>();
    const started = new Map<PhaseId, number>();
    let failure: Error | undefined;
    const begin = now();
    unitCalls = 0;
    commandMs = 0;
    const modelled = () =>
      Object.values(line.figures.wire).reduce((a, b) => a + b, 0) + line.figures.pacing;
    const modelledBefore = modelled();
    globalThis.fetch = countingFetch;
    const results = await runCalibration(
      withRetryOnce(device, stop.signal),
      ENABLED_PHASES,
      {
        onPhaseStart: (id) => void started.set(id, now()),
        onPhaseComplete: (id) => void phases.set(id, now() - (started.get(id) ?? now())),
        createReporter: () => quiet,
        onComplete: () => {},
        onStopped: () => {},
        onError: (error) => (failure = error),
      },
      stop.signal,
      { clock: runClock },
    );
    const total = now() - begin;
    if (failure) throw failure;
    const summary =
      `dac ${results.dac?.length}, adc+ ${results.adc_positive?.length}, ` +
      `adc- ${results.adc_negative?.length}, dut current points ${results.dut_psu?.current.points.length}, ` +
      `relay 0 points ${results.relays?.find((r) => r.relay === 0)?.calibration?.points.length}`;
    const lineSlackMs = commandMs - (modelled() - modelledBefore);
    return { phases, total, line: line.figures, unitCalls, unitMs, lineSlackMs, summary };
  } finally {
    globalThis.fetch = realFetch;
    FakeCore.uninstall();
    await unit.close();
  }
}

const seconds = (ms: number) => (ms / 1000).toFixed(2).padStart(9);
const percent = (ratio: number) => `${((ratio - 1) * 100).toFixed(1).padStart(6)} %`;
const load = () => loadavg()[0]!.toFixed(1);

test('complete calibration run against its wire and pause floor', async () => {
  const out = (line: string) => process.stdout.write(`${line}\n`);

  const virtual = new VirtualClock();
  const floor = await completeRun(virtual, virtual, () => virtual.now());
  const wireTotal = Object.values(floor.line.wire).reduce((a, b) => a + b, 0);
  const pauses = virtual.slept - wireTotal - floor.line.pacing;

  const work = new WorkClock();
  const processing = await completeRun(work, work, () => work.now());

  const loadBefore = load();
  const runClock = latenessOf(systemClock);
  const real = await completeRun(runClock, preciseClock, () => performance.now());

  out(
    'calibration run on the simulated jig (meter 38400 baud with its pacing, Modbus 9600, relay board 115200)',
  );
  out(`  results: ${real.summary}`);
  out(
    `  floor ${seconds(floor.total)} s = wires ${seconds(wireTotal)} s (meter ${seconds(floor.line.wire.meter)}, ` +
      `supply ${seconds(floor.line.wire.supply)}, board ${seconds(floor.line.wire.board)}) ` +
      `+ meter pacing ${seconds(floor.line.pacing)} s + fixed pauses ${seconds(pauses)} s`,
  );
  out(
    `  ${floor.line.commands} instrument commands, ${real.unitCalls} unit HTTP calls; load average ${loadBefore} before, ${load()} after the timed run`,
  );
  out(
    '  "work only": waits taken as exact virtual time, so only processing adds to the floor; "timed": real timers and modelled wires in real time',
  );
  out(
    `  ${'phase'.padEnd(24)} ${'timed s'.padStart(9)} ${'work s'.padStart(9)} ${'floor s'.padStart(9)}   timed over   work over`,
  );
  const row = (name: string, r: number, w: number, f: number) =>
    out(
      `  ${name.padEnd(24)} ${seconds(r)} ${seconds(w)} ${seconds(f)}  ${f > 0 ? percent(r / f) : '      -'}  ${f > 0 ? percent(w / f) : '      -'}`,
    );
  const sums = { r: 0, w: 0, f: 0 };
  for (const id of PHASES) {
    const r = real.phases.get(id) ?? 0;
    const w = processing.phases.get(id) ?? 0;
    const f = floor.phases.get(id) ?? 0;
    sums.r += r;
    sums.w += w;
    sums.f += f;
    row(id, r, w, f);
  }
  row(
    'resets, prep, clean-up',
    real.total - sums.r,
    processing.total - sums.w,
    floor.total - sums.f,
  );
  row('total', real.total, processing.total, floor.total);
  out(
    `  ratio timed/floor ${(real.total / floor.total).toFixed(3)}, work/floor ${(processing.total / floor.total).toFixed(3)} (target overhead <= 10 %)`,
  );
  const overhead = real.total - floor.total;
  out(
    `  timed overhead ${seconds(overhead)} s: unit answers ${seconds(real.unitMs)} s (the fake unit, in this process), ` +
      `lateness of the run's timers ${seconds(runClock.lateness)} s, the modelled wires' own slack ${seconds(real.lineSlackMs)} s, ` +
      `rest ${seconds(overhead - real.unitMs - runClock.lateness - real.lineSlackMs)} s`,
  );
  out(
    `  work-only overhead ${seconds(processing.total - floor.total)} s: unit answers ${seconds(processing.unitMs)} s, ` +
      `rest ${seconds(processing.total - floor.total - processing.unitMs)} s`,
  );
});
