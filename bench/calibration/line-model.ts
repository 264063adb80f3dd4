// The bench instruments' serial lines as time: what each instrument command puts on its wire
// at the instrument's line rate, and the multimeter's pacing (the quiet time its driver waits
// after an exchange before the next command). Wrapped around the simulated jig's command
// answerer, it makes a run on the simulated jig take the time the real wires would take.
import type { Clock } from '../../ui/lib/utils/clock';

export type Instrument = 'meter' | 'supply' | 'board';

/** Line rates in baud; every byte is 10 bits on the wire (8N1). */
export const BAUD: Record<Instrument, number> = { meter: 38400, supply: 9600, board: 115200 };

/** Milliseconds that `bytes` need on an 8N1 line at `baud`. */
export const wireMs = (bytes: number, baud: number) => (bytes * 10 * 1000) / baud;

/** Quiet times of the meter's driver after an exchange, ms. */
const QUERY_QUIET_MS = 5;
const SETUP_QUIET_MS = 300;
const RANGE_QUIET_MS = 500;

interface Exchange {
  instrument: Instrument;
  /** Bytes both ways on the wire. */
  bytes: number;
  /** Meter only: quiet time after this exchange, and whether it ends the connection. */
  quietMs?: number;
  closes?: boolean;
}

/** A numeric answer line of the meter, as it prints one ("+1.234567E+00"). */
const METER_VALUE_CHARS = 13;
const METER_IDENTITY_CHARS = 40;
const BOARD_IDENTITY_CHARS = 30;

/** Meter: the command line, its echo (CR LF), and for a query the answer line. */
function meterSetup(command: string, quietMs: number): Exchange {
  return { instrument: 'meter', bytes: command.length + 1 + (command.length + 2), quietMs };
}
function meterQuery(command: string, answerChars: number): Exchange {
  const setup = meterSetup(command, QUERY_QUIET_MS);
  return { ...setup, bytes: setup.bytes + answerChars + 2 };
}

/** Modbus RTU: a function 06 write is 8 bytes each way; a function 03 read of n registers is 8 out and 5 + 2n back. */
const modbusWrite = (): Exchange => ({ instrument: 'supply', bytes: 16 });
const modbusRead = (registers: number): Exchange => ({
  instrument: 'supply',
  bytes: 8 + 5 + 2 * registers,
});

/** Relay board: "r<n> <0|1>" and LF out, its echo with CR LF, then "OK" CR LF. */
function relayCommand(relay: number): number {
  const command = `r${relay} 0`.length;
  return command + 1 + (command + 2) + 4;
}

function exchangesOf(cmd: string, args: Record<string, unknown>): Exchange[] {
  const onOff = (on: unknown) => (on ? 'ON' : 'OFF');
  switch (cmd) {
    case 'connect_bk2831e':
      return [meterQuery('*IDN?', METER_IDENTITY_CHARS)];
    case 'bk2831e_fetch':
      return [meterQuery(':FETC?', METER_VALUE_CHARS)];
    case 'bk2831e_set_function':
      return [meterSetup(`:FUNC ${String(args.function)}`, SETUP_QUIET_MS)];
    case 'bk2831e_voltage_dc_set_auto_range':
      return [meterSetup(`:VOLT:DC:RANG:AUTO ${onOff(args.enabled)}`, SETUP_QUIET_MS)];
    case 'bk2831e_current_dc_set_auto_range':
      return [meterSetup(`:CURR:DC:RANG:AUTO ${onOff(args.enabled)}`, SETUP_QUIET_MS)];
    case 'bk2831e_voltage_dc_set_nplc':
      return [meterSetup(`:VOLT:DC:NPLC ${String(args.value)}`, SETUP_QUIET_MS)];
    case 'bk2831e_current_dc_set_nplc':
      return [meterSetup(`:CURR:DC:NPLC ${String(args.value)}`, SETUP_QUIET_MS)];
    case 'bk2831e_current_dc_set_range':
      return [meterSetup(`:CURR:DC:RANG ${String(args.range)}`, RANGE_QUIET_MS)];
    case 'bk2831e_display_set_enabled':
      return [meterSetup(`:DISP:ENAB ${onOff(args.enabled)}`, SETUP_QUIET_MS)];
    case 'disconnect_bk2831e':
      return [{ instrument: 'meter', bytes: 0, closes: true }];
    case 'connect_hm310p':
      // Number formats, then ratings.
      return [modbusRead(3), modbusRead(4)];
    case 'hm310p_get_status':
      return [modbusRead(1)];
    case 'hm310p_set_output':
    case 'hm310p_set_voltage':
    case 'hm310p_set_current':
    case 'hm310p_set_ocp':
    case 'hm310p_set_ocp_enabled':
      return [modbusWrite()];
    case 'connect_relay_board':
      return [{ instrument: 'board', bytes: 3 + 4 + BOARD_IDENTITY_CHARS + 2 }];
    case 'relay_board_open':
    case 'relay_board_close':
    case 'relay_board_set':
      return [{ instrument: 'board', bytes: relayCommand(Number(args.relay)) }];
    case 'relay_board_open_all': {
      let bytes = 0;
      for (let relay = 0; relay < 50; relay++) bytes += relayCommand(relay);
      return [{ instrument: 'board', bytes }];
    }
    default:
      // The port listing and the disconnects of supply and board put nothing on a wire.
      return [];
  }
}

/** Time the wires and the meter's pacing took, ms, by instrument. */
export interface LineFigures {
  wire: Record<Instrument, number>;
  /** Meter quiet time actually waited (what other traffic did not already cover). */
  pacing: number;
  commands: number;
}

/**
 * Answers instrument commands through `answer`, taking on `clock` the time each would take on
 * its wire, and waiting out the meter's quiet time before a meter command as its driver does.
 */
export class LineModel {
  readonly figures: LineFigures = {
    wire: { meter: 0, supply: 0, board: 0 },
    pacing: 0,
    commands: 0,
  };
  #meterQuietUntil = -Infinity;

  constructor(
    private readonly clock: Clock,
    private readonly answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>,
  ) {}

  async call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.figures.commands++;
    const exchanges = exchangesOf(cmd, args);
    if (exchanges.some((e) => e.instrument === 'meter' && !e.closes)) {
      const wait = this.#meterQuietUntil - this.clock.now();
      if (wait > 0) {
        this.figures.pacing += wait;
        await this.clock.sleep(wait);
      }
    }
    let outcome: { value: unknown } | { error: unknown };
    try {
      outcome = { value: await this.answer(cmd, args) };
    } catch (error) {
      outcome = { error };
    }
    for (const exchange of exchanges) {
      const ms = wireMs(exchange.bytes, BAUD[exchange.instrument]);
      this.figures.wire[exchange.instrument] += ms;
      if (ms > 0) await this.clock.sleep(ms);
      if (exchange.instrument === 'meter') {
        this.#meterQuietUntil =
          exchange.closes || 'error' in outcome
            ? -Infinity
            : this.clock.now() + (exchange.quietMs ?? 0);
      }
    }
    if ('error' in outcome) throw outcome.error;
    return outcome.value;
  }
}

/**
 * Real time with sub-millisecond sleeps: a timer for the bulk, then turns of the event loop
 * until the moment has come, so the modelled wires add no timer slack of their own.
 */
export const preciseClock: Clock = {
  now: () => performance.timeOrigin + performance.now(),
  sleep: (ms, signal) =>
    new Promise<void>((resolve) => {
      const due = performance.now() + ms;
      const spin = () => {
        if (signal?.aborted || performance.now() >= due) resolve();
        else setImmediate(spin);
      };
      if (ms > 2) setTimeout(spin, ms - 2);
      else spin();
    }),
};

/** Virtual time: a sleep ends at once and moves the clock on by its length. */
export class VirtualClock implements Clock {
  #now = 0;
  slept = 0;

  now(): number {
    return this.#now;
  }

  async sleep(ms: number, signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return;
    this.#now += ms;
    this.slept += ms;
  }
}

/**
 * Real time for the work done, virtual time for the waits: a sleep ends at once and adds its
 * length to the clock. A run on it takes its floor plus exactly the time of its own
 * processing, without the timers' lateness on a loaded machine.
 */
export class WorkClock implements Clock {
  #waited = 0;

  now(): number {
    return performance.timeOrigin + performance.now() + this.#waited;
  }

  async sleep(ms: number, signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return;
    this.#waited += ms;
  }
}

/** `clock` with the lateness of its sleeps (time beyond what was asked) added up. */
export function latenessOf(clock: Clock): Clock & { lateness: number } {
  const measured = {
    lateness: 0,
    now: () => clock.now(),
    sleep: async (ms: number, signal?: AbortSignal) => {
      const start = clock.now();
      await clock.sleep(ms, signal);
      if (!signal?.aborted) measured.lateness += Math.max(0, clock.now() - start - ms);
    },
  };
  return measured;
}
