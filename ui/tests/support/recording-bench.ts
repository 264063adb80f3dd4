import type { PhaseContext } from '../../routes/calibration/engine/phases/context';
import type { LogLevel, PhaseReporter } from '../../routes/calibration/engine/reporter';
import type { Clock } from '../../lib/utils/clock';

/** What a recorded call answers: a value, or a function of the bench at that moment. */
type Answer = (bench: RecordingBench, args: unknown[], name: string) => unknown;

/** More calls than any phase makes: a phase looping for ever fails instead of filling memory. */
const MAX_CALLS = 200_000;

interface Failure {
  call: string | RegExp;
  error: unknown;
  times: number;
}

export interface ReporterEvent {
  kind: 'start' | 'advance' | 'message' | 'log' | 'stop';
  text?: string;
  level?: LogLevel;
  max?: number;
}

/**
 * The unit, meter, guarded supply, jig, reporter and clock that a phase sees, written down as
 * one list of calls ("pin3.configure_output(1.5)", "jig.disconnectDac(3)", "sleep(500)").
 * Readings come from `answers`, keyed by the call's name without arguments; calls can be made
 * to fail; the supply's and the unit's last settings are kept in `state`.
 */
export class RecordingBench {
  readonly calls: string[] = [];
  readonly reports: ReporterEvent[] = [];
  readonly controller = new AbortController();
  readonly state = {
    supplyVolts: 0,
    supplyOn: false,
    polarityInverted: false,
    pinOutput: new Map<number, number>(),
    dutVolts: 0,
    dutOn: false,
  };
  now = 0;
  readonly answers = new Map<string, Answer>();
  #failures: Failure[] = [];

  /**
   * Answers `name` (a call without its arguments, such as "dmm.fetch" or "pin3.read"); "pin*.read"
   * answers every pin without an answer of its own.
   */
  answer(name: string, answer: Answer | number): this {
    this.answers.set(name, typeof answer === 'number' ? () => answer : answer);
    return this;
  }

  /** Makes calls matching `call` (the whole text, or a pattern) fail `times` times. */
  fail(
    call: string | RegExp,
    error: unknown = new Error(`${String(call)} failed`),
    times = Infinity,
  ): this {
    this.#failures.push({ call, error, times });
    return this;
  }

  /** Calls whose text matches, in order. */
  callsMatching(pattern: RegExp): string[] {
    return this.calls.filter((call) => pattern.test(call));
  }

  /** The reporter's texts of one kind. */
  texts(kind: ReporterEvent['kind'], level?: LogLevel): string[] {
    return this.reports
      .filter((event) => event.kind === kind && (level === undefined || event.level === level))
      .map((event) => event.text ?? '');
  }

  async record(name: string, args: unknown[], action?: () => void): Promise<unknown> {
    const text = `${name}(${args.map((arg) => (typeof arg === 'string' ? `'${arg}'` : String(arg))).join(', ')})`;
    if (this.calls.length >= MAX_CALLS) throw new Error(`runaway: more than ${MAX_CALLS} calls`);
    this.calls.push(text);
    await Promise.resolve();
    const failure = this.#failures.find(
      (f) => f.times > 0 && (typeof f.call === 'string' ? f.call === text : f.call.test(text)),
    );
    if (failure) {
      failure.times--;
      throw failure.error;
    }
    action?.();
    const answer =
      this.answers.get(name) ?? this.answers.get(name.replace(/^([a-z_]+)\d+\./, '$1*.'));
    return answer?.(this, args, name);
  }

  context(): PhaseContext {
    const bench = this;
    const rec =
      (name: string, action?: (...args: never[]) => void) =>
      (...args: unknown[]) =>
        bench.record(name, args, action && (() => (action as (...a: unknown[]) => void)(...args)));
    const reading = (name: string) => async () => Number(await bench.record(name, []));

    const pin = (n: number) => ({
      configure_input: rec(`pin${n}.configure_input`, () => bench.state.pinOutput.delete(n)),
      configure_output: rec(`pin${n}.configure_output`, (v: number) =>
        bench.state.pinOutput.set(n, v),
      ),
      read: reading(`pin${n}.read`),
    });
    const dut = {
      enable: rec('dut0.enable', (v: number) => {
        bench.state.dutVolts = v;
        bench.state.dutOn = true;
      }),
      disable: rec('dut0.disable', () => void (bench.state.dutOn = false)),
      read_voltage: reading('dut0.read_voltage'),
      read_current: reading('dut0.read_current'),
    };
    const usb = (p: number) => ({
      enable: rec(`usb${p}.enable`),
      reset: rec(`usb${p}.reset`),
      read_voltage: reading(`usb${p}.read_voltage`),
    });
    const relay = (k: number) => ({
      open: rec(`relay${k}.open`),
      close: rec(`relay${k}.close`),
    });
    const unit = {
      gpio: { analog: pin },
      power: {
        dut: () => dut,
        usb,
        relay_0: () => ({ read_current: reading('relay_0.read_current') }),
      },
      relays: { relay },
    };
    const dmm = {
      set_function: rec('dmm.set_function'),
      fetch: reading('dmm.fetch'),
      voltage_dc: {
        set_auto_range: rec('dmm.voltage_dc.set_auto_range'),
        set_nplc: rec('dmm.voltage_dc.set_nplc'),
      },
      current_dc: {
        set_range: rec('dmm.current_dc.set_range'),
        set_nplc: rec('dmm.current_dc.set_nplc'),
      },
    };
    const psu = {
      setVoltage: rec('psu.setVoltage', (v: number) => void (bench.state.supplyVolts = v)),
      setOutput: rec('psu.setOutput', (on: boolean) => void (bench.state.supplyOn = on)),
      getStatus: async () => ({
        lock: false,
        beep: false,
        ovp: false,
        opp: false,
        ocp: false,
        ...((await bench.record('psu.getStatus', [])) as object | undefined),
      }),
    };
    const jigMethod = (name: string, action?: (...args: never[]) => void) =>
      rec(`jig.${name}`, action);
    const jig = {
      isPolarityInverted: () => bench.state.polarityInverted,
      routeDacToVoltmeter: jigMethod('routeDacToVoltmeter'),
      disconnectDac: jigMethod('disconnectDac'),
      routePsuToChannelWithVoltmeter: jigMethod('routePsuToChannelWithVoltmeter'),
      disconnectChannel: jigMethod('disconnectChannel'),
      setPolarity: jigMethod('setPolarity', (inverted: boolean) => {
        bench.state.polarityInverted = inverted;
      }),
      routeDutPwrToVoltmeter: jigMethod('routeDutPwrToVoltmeter'),
      routeDutPwrToCurrent: jigMethod('routeDutPwrToCurrent'),
      routeDryContactToCurrent: jigMethod('routeDryContactToCurrent'),
      disconnectDryContact: jigMethod('disconnectDryContact'),
      setLoad: jigMethod('setLoad'),
      setCurrentCalibre: jigMethod('setCurrentCalibre'),
    };
    const reporter: PhaseReporter = {
      start: (max, text) => void bench.reports.push({ kind: 'start', max, text }),
      advance: (_delta, text) => void bench.reports.push({ kind: 'advance', text }),
      message: (text) => void bench.reports.push({ kind: 'message', text }),
      log: (level, text) => void bench.reports.push({ kind: 'log', level, text }),
      stop: (text) => void bench.reports.push({ kind: 'stop', text }),
    };
    const clock: Clock = {
      now: () => bench.now,
      sleep: async (ms, signal) => {
        if (signal?.aborted) return;
        bench.calls.push(`sleep(${ms})`);
        bench.now += ms;
      },
    };
    return {
      unit,
      dmm,
      psu,
      jig,
      reporter,
      signal: this.controller.signal,
      clock,
    } as unknown as PhaseContext;
  }
}
