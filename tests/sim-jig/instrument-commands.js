// @ts-check
// The core's instrument commands answered from the jig model, with the core's results and
// error texts: three slots (meter, supply, board), connects that identify what sits on the
// port, operations that time out once their instrument is unplugged.
import { readFileSync } from 'node:fs';

/** @typedef {import('./model.js').JigModel} JigModel */
/** @typedef {'meter' | 'supply' | 'board'} Kind */
/** @typedef {Record<string, unknown>} Args */

/** @type {Record<string, { kind: string, args: Record<string, string> }>} */
const commandTable = JSON.parse(
  readFileSync(new URL('../../core/src/commands/command_table.json', import.meta.url), 'utf8'),
);

const MEASUREMENT_FUNCTIONS = [
  'VOLT:DC',
  'VOLT:AC',
  'CURR:DC',
  'CURR:AC',
  'RES',
  'FREQ',
  'PER',
  'DIOD',
  'CONT',
];

/** Texts that quote a command do it as the core does: double quotes, backslash escapes. */
/** @param {string} text */
const quote = (text) => `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

/** Trimmed of white space, then of double quotes at either end. @param {string} text */
const unquoted = (text) => text.trim().replace(/^"+/, '').replace(/"+$/, '');

/** @param {string} text */
function parseFunction(text) {
  const wanted = unquoted(text).toUpperCase();
  return MEASUREMENT_FUNCTIONS.find((f) => f === wanted);
}

/** @param {string} text */
function parseNplc(text) {
  const bare = unquoted(text);
  const keyword = bare.toUpperCase();
  if (keyword === 'DEF' || keyword === 'DEFAULT') return 'DEFault';
  if (keyword === 'MIN' || keyword === 'MINIMUM') return 'MINimum';
  if (keyword === 'MAX' || keyword === 'MAXIMUM') return 'MAXimum';
  if (/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(bare)) return String(Number(bare));
  return undefined;
}

/** What the driver of each kind says when nothing answers it on the wire. */
const silence = {
  /** @param {string} command */
  meter: (command) => `SCPI timeout waiting for ${command} after 2s; buffer: ""`,
  supply: () => 'response timeout (1s): no data received',
  /** @param {string} command */
  board: (command) =>
    `timeout after 200ms while waiting for response to ${quote(command)}; partial buffer: ""`,
};

/** The driver's text when the port does not exist. */
const absentPort = {
  meter: 'serial IO error: No such file or directory',
  supply: 'open serial port: No such file or directory',
  board: 'open serial port: No such file or directory',
};

const connectPrefix = {
  meter: 'connect BK2831E: ',
  supply: 'connect HM310P: ',
  board: 'connect relay board: ',
};

const notConnected = {
  meter: 'BK2831E is not connected',
  supply: 'HM310P is not connected',
  board: 'relay board is not connected',
};

/** What each kind sends first when it identifies the instrument on a port. */
const identifyCommand = { meter: '*IDN?', supply: '', board: 'id' };

/** Error answered by the fake core: the message is the command's error text. */
class CommandFailure extends Error {}

/** @param {string} text */
const fail = (text) => {
  throw new CommandFailure(text);
};

/**
 * The core's argument check: every key present with the table's type.
 * @param {string} command @param {Args} args
 */
function checkArguments(command, args) {
  const row = commandTable[command];
  if (!row) return fail(`Command ${command} not found`);
  for (const [key, type] of Object.entries(row.args)) {
    if (!(key in args)) fail(`command ${command}: missing required argument "${key}"`);
    const value = args[key];
    const shown = JSON.stringify(value) ?? 'null';
    const wrong = (/** @type {string} */ name) =>
      fail(`command ${command}: argument "${key}" must be ${name}, got ${shown}`);
    if (
      type === 'uint8' &&
      !(Number.isInteger(value) && Number(value) >= 0 && Number(value) <= 255)
    )
      wrong('an unsigned 8-bit integer');
    if (type === 'float64' && typeof value !== 'number') wrong('a number');
    if (type === 'boolean' && typeof value !== 'boolean') wrong('a boolean');
    if (type === 'string' && typeof value !== 'string') wrong('a string');
  }
}

/**
 * One instrument operation: the wire command its driver sends first (for the time-out
 * text), the error text's prefix, and what it does to the model.
 * @typedef {{ kind: Kind, wire: (args: Args) => string, prefix: (args: Args) => string,
 *   run: (jig: JigModel, args: Args) => unknown, check?: (args: Args) => void }} Operation
 */

/** @param {Args} a */
const relayOf = (a) => Number(a.relay);
const onOff = (/** @type {unknown} */ on) => (on ? 'ON' : 'OFF');

/** @type {Record<string, Operation>} */
const operations = {
  bk2831e_set_function: {
    kind: 'meter',
    wire: () => ':FUNC?',
    prefix: () => 'BK2831E set function: ',
    check: (a) => {
      if (!parseFunction(String(a.function))) fail(`invalid BK2831E function: ${a.function}`);
    },
    run: (jig, a) =>
      jig.meter.setFunction(/** @type {string} */ (parseFunction(String(a.function)))),
  },
  bk2831e_fetch: {
    kind: 'meter',
    wire: () => ':FETC?',
    prefix: () => 'BK2831E fetch: ',
    run: (jig) => {
      const reading = jig.meter.read();
      return Number.isFinite(reading) ? reading : null;
    },
  },
  bk2831e_voltage_dc_set_auto_range: {
    kind: 'meter',
    wire: (a) => `:VOLT:DC:RANG:AUTO ${onOff(a.enabled)}`,
    prefix: () => 'BK2831E voltage DC auto range: ',
    run: (jig, a) => jig.meter.setAutoRange('VOLT:DC', Boolean(a.enabled)),
  },
  bk2831e_voltage_dc_set_nplc: {
    kind: 'meter',
    wire: (a) => `:VOLT:DC:NPLC ${parseNplc(String(a.value))}`,
    prefix: () => 'BK2831E voltage DC NPLC: ',
    check: (a) => {
      if (!parseNplc(String(a.value))) fail(`invalid NPLC value: ${a.value}`);
    },
    run: (jig, a) => jig.meter.setNplc('VOLT:DC', String(parseNplc(String(a.value)))),
  },
  bk2831e_current_dc_set_auto_range: {
    kind: 'meter',
    wire: (a) => `:CURR:DC:RANG:AUTO ${onOff(a.enabled)}`,
    prefix: () => 'BK2831E current DC auto range: ',
    run: (jig, a) => jig.meter.setAutoRange('CURR:DC', Boolean(a.enabled)),
  },
  bk2831e_current_dc_set_range: {
    kind: 'meter',
    wire: (a) => `:CURR:DC:RANG ${a.range}`,
    prefix: () => 'BK2831E current DC range: ',
    run: (jig, a) => jig.meter.setRange('CURR:DC', Number(a.range)),
  },
  bk2831e_current_dc_set_nplc: {
    kind: 'meter',
    wire: (a) => `:CURR:DC:NPLC ${parseNplc(String(a.value))}`,
    prefix: () => 'BK2831E current DC NPLC: ',
    check: (a) => {
      if (!parseNplc(String(a.value))) fail(`invalid NPLC value: ${a.value}`);
    },
    run: (jig, a) => jig.meter.setNplc('CURR:DC', String(parseNplc(String(a.value)))),
  },
  bk2831e_display_set_enabled: {
    kind: 'meter',
    wire: (a) => `:DISP:ENAB ${onOff(a.enabled)}`,
    prefix: () => 'BK2831E display enabled: ',
    run: (jig, a) => jig.meter.setDisplayEnabled(Boolean(a.enabled)),
  },
  hm310p_set_output: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P set output: ',
    run: (jig, a) => jig.supply.setOutput(Boolean(a.on)),
  },
  hm310p_set_voltage: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P set voltage: ',
    run: (jig, a) => jig.supply.setVoltage(Number(a.volts)),
  },
  hm310p_set_current: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P set current: ',
    run: (jig, a) => jig.supply.setCurrent(Number(a.amps)),
  },
  hm310p_set_ocp: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P set OCP: ',
    run: (jig, a) => jig.supply.setOcp(Number(a.amps)),
  },
  hm310p_set_ocp_enabled: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P set OCP enabled: ',
    run: (jig, a) => jig.supply.setOcpEnabled(Boolean(a.enabled)),
  },
  hm310p_get_status: {
    kind: 'supply',
    wire: () => '',
    prefix: () => 'HM310P get status: ',
    run: (jig) => {
      const s = jig.supply.status();
      return { lock: s.lock, beep: s.beep, ovp: s.ovp, ocp: s.ocp, opp: s.opp };
    },
  },
  relay_board_open: {
    kind: 'board',
    wire: (a) => `r${relayOf(a)} 0`,
    prefix: (a) => `relay board open ${relayOf(a)}: `,
    run: (jig, a) => jig.board.set(relayOf(a), false),
  },
  relay_board_close: {
    kind: 'board',
    wire: (a) => `r${relayOf(a)} 1`,
    prefix: (a) => `relay board close ${relayOf(a)}: `,
    run: (jig, a) => jig.board.set(relayOf(a), true),
  },
  relay_board_set: {
    kind: 'board',
    wire: (a) => `r${relayOf(a)} ${a.closed ? 1 : 0}`,
    prefix: (a) => `relay board set ${relayOf(a)}: `,
    run: (jig, a) => jig.board.set(relayOf(a), Boolean(a.closed)),
  },
  relay_board_open_all: {
    kind: 'board',
    wire: () => 'r0 0',
    prefix: () => 'relay board open all: ',
    run: (jig) => jig.board.openAll(),
  },
};

/** @type {Record<string, Kind>} */
const connects = {
  connect_bk2831e: 'meter',
  connect_hm310p: 'supply',
  connect_relay_board: 'board',
};

/** @type {Record<string, Kind>} */
const disconnects = {
  disconnect_bk2831e: 'meter',
  disconnect_hm310p: 'supply',
  disconnect_relay_board: 'board',
};

/** The command names this answerer serves. */
export const INSTRUMENT_COMMANDS = Object.freeze([
  'list_serial_ports',
  ...Object.keys(connects),
  ...Object.keys(disconnects),
  'disconnect_all_instruments',
  ...Object.keys(operations),
]);

/**
 * Answers the core's instrument commands from one jig. Each answerer has its own three
 * slots, as one running core has.
 */
export class InstrumentCommands {
  /** The path each slot is connected on, or null when it is empty. */
  /** @type {Record<Kind, string | null>} */
  slots = { meter: null, supply: null, board: null };
  /** Every command answered, in order. @type {{ cmd: string, args: Args }[]} */
  calls = [];

  /** @param {JigModel} jig */
  constructor(jig) {
    this.jig = jig;
  }

  /** The ports present, sorted as the core lists them. */
  ports() {
    const { jig } = this;
    const present = [...jig.ports.empty];
    for (const kind of /** @type {Kind[]} */ (['board', 'supply', 'meter'])) {
      if (jig.plugged[kind]) present.push(jig.ports[kind]);
    }
    return [...new Set(present)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  }

  /** The instrument on `path`, or undefined for a port with nothing the model knows. */
  /** @param {string} path @returns {Kind | undefined} */
  instrumentAt(path) {
    const { jig } = this;
    return /** @type {Kind[]} */ (['board', 'supply', 'meter']).find(
      (kind) => jig.plugged[kind] && jig.ports[kind] === path,
    );
  }

  /**
   * Answers one command as the core does: its result, or a thrown Error whose message is
   * the core's error text.
   * @param {string} cmd @param {Args} [args]
   */
  async answer(cmd, args = {}) {
    this.calls.push({ cmd, args });
    return this.answerNow(cmd, args);
  }

  /** @param {string} cmd @param {Args} args */
  answerNow(cmd, args) {
    checkArguments(cmd, args);
    // The disconnects cannot fail; any other command can be made to.
    const failing = !disconnects[cmd] && cmd !== 'disconnect_all_instruments';
    const fault = failing ? this.jig.faults.takeInstrumentCall(cmd, args) : undefined;
    if (fault) {
      const kind = connects[cmd];
      if (kind) this.slots[kind] = null;
      const prefix = kind
        ? connectPrefix[kind]
        : cmd === 'list_serial_ports'
          ? 'list serial ports: '
          : (operations[cmd]?.prefix(args) ?? '');
      return fail(prefix + fault.message);
    }
    if (cmd === 'list_serial_ports') {
      return this.ports().filter((path) => path.startsWith(String(args.prefix)));
    }
    const connectKind = connects[cmd];
    if (connectKind) return this.#connect(connectKind, String(args.path));
    const disconnectKind = disconnects[cmd];
    if (disconnectKind) {
      this.slots[disconnectKind] = null;
      return null;
    }
    if (cmd === 'disconnect_all_instruments') {
      this.slots = { meter: null, supply: null, board: null };
      return null;
    }
    const operation = operations[cmd];
    if (!operation) return fail(`Command ${cmd} not found`);
    operation.check?.(args);
    const path = this.slots[operation.kind];
    if (path === null) return fail(notConnected[operation.kind]);
    const prefix = operation.prefix(args);
    if (this.instrumentAt(path) !== operation.kind) {
      // Unplugged since it connected: the driver waits for an answer that never comes.
      return fail(prefix + silence[operation.kind](operation.wire(args)));
    }
    try {
      return operation.run(this.jig, args) ?? null;
    } catch (error) {
      // The drivers' own range checks report as driver errors.
      if (error instanceof RangeError) return fail(prefix + error.message);
      throw error;
    }
  }

  /** @param {Kind} kind @param {string} path */
  #connect(kind, path) {
    this.slots[kind] = null;
    if (!this.ports().includes(path)) fail(connectPrefix[kind] + absentPort[kind]);
    if (this.instrumentAt(path) !== kind) {
      fail(connectPrefix[kind] + silence[kind](identifyCommand[kind]));
    }
    this.slots[kind] = path;
    return null;
  }

  /**
   * Registers every instrument command on a fake core or host (anything with
   * `handle(cmd, handler)`), answered from this jig.
   * @template {{ handle(cmd: any, handler: (args: Args) => unknown): unknown }} T
   * @param {T} core @returns {T}
   */
  install(core) {
    for (const cmd of INSTRUMENT_COMMANDS) core.handle(cmd, (args) => this.answer(cmd, args));
    return core;
  }
}

/** @param {JigModel} jig */
export function createInstrumentCommands(jig) {
  return new InstrumentCommands(jig);
}
