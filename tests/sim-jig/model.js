// @ts-check
// One physical model of the calibration jig: the relay board's 50 relays route the unit's
// analog channels, its DUT supply, its relay contacts and the bench supply to the meter.
// The unit's side (pins, DUT supply, USB power, relays) and the instruments' side (board,
// meter, supply) read and change the same state, so a test sees what the wiring does.
//
// Wiring: the supply's positive output reaches the jig node P through relay 49 and the
// polarity pair 46/47 (both closed: reversed; one alone shorts the output). P is the
// channel bus: channel n joins it through its own relay, the meter's voltage input through
// 48 (with 48 open the voltage input sits on the DUT supply output). The current input
// carries P through contact k (board relay 32 + k, the unit's relay k, the common relay 40)
// and the 16 Ω load (45), and the DUT supply output through 43 and the 10 Ω load (45).

/** The ports the instruments appear on. */
export const JIG_PORTS = Object.freeze({
  board: '/dev/ttyACM0',
  supply: '/dev/ttyUSB0',
  meter: '/dev/ttyUSB1',
});

export const BOARD_RELAYS = 50;
export const CHANNELS = 32;
export const UNIT_RELAYS = 8;
export const USB_PORTS = 2;

export const RELAY = Object.freeze({
  C_COM: 40,
  USB1: 41,
  USB2: 42,
  DUT_PWR: 43,
  CURRENT_CALIBRE: 44,
  LOAD: 45,
  POL_1: 46,
  POL_2: 47,
  VOLTMETER_SELECT: 48,
  PSU_POSITIVE_SWITCH: 49,
});

/** The board relay of analog channel n. @param {number} n */
export const channelRelay = (n) => (n < 16 ? 2 * n : 2 * (n - 16) + 1);
/** The board relay of the unit's relay contact k. @param {number} k */
export const contactRelay = (k) => 32 + k;

export const DUT_LOAD_OHMS = 10;
export const CONTACT_LOAD_OHMS = 16;
const CONTACT_CLOSED_OHMS = 0.1;
const CHANNEL_INPUT_OHMS = 100e3;
const DAC_OUTPUT_OHMS = 10;
/** A channel left floating loses its charge with this time constant. */
export const CHANNEL_DECAY_MS = 40;
export const SUPPLY_RATING = Object.freeze({ volts: 30, amps: 10 });
const USB_CURRENT = 0.05;

/** @typedef {{ now(): number }} ModelClock */
/** @typedef {{ gain: number, offset: number }} Error1 */
/**
 * @typedef {{ mode: 'analog', direction: 'input' } |
 *   { mode: 'analog', direction: 'output', value?: number } |
 *   { mode: 'digital', direction: string, [key: string]: unknown }} PinConfig
 */
/**
 * @typedef {{ method: string, path: string | RegExp, times: number, status: number,
 *   code: string, message: string }} UnitCallFault
 */
/**
 * @typedef {{ cmd: string, times: number, message: string,
 *   when: (args: Record<string, unknown>) => boolean }} InstrumentCallFault
 */

/** Small seeded generator (mulberry32): same seed, same jig. @param {number} seed */
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** @param {() => number} random @param {number} half */
const spread = (random, half) => (random() * 2 - 1) * half;

/** @param {() => number} random @param {number} gain @param {number} offset @returns {Error1} */
const errorOf = (random, gain, offset) => ({
  gain: spread(random, gain),
  offset: spread(random, offset),
});

/** @param {Error1} e @param {number} value */
const apply = (e, value) => value * (1 + e.gain) + e.offset;

/** The unit's converters read no further than their ±25 V full scale. */
export const FULL_SCALE_VOLTS = 25;
/** @param {number} volts */
const clampToFullScale = (volts) => Math.max(-FULL_SCALE_VOLTS, Math.min(FULL_SCALE_VOLTS, volts));

/** The unit's own errors, drawn once per seed; all well inside the gross limits. */
/** @param {() => number} random */
function unitErrors(random) {
  return {
    dac: Array.from({ length: CHANNELS }, () => errorOf(random, 0.004, 0.02)),
    adc: Array.from({ length: CHANNELS }, () => errorOf(random, 0.004, 0.02)),
    dutOutput: errorOf(random, 0.004, 0.03),
    dutVoltageReading: errorOf(random, 0.003, 0.02),
    dutCurrentReading: errorOf(random, 0.01, 0.005),
    relay0Reading: errorOf(random, 0.004, 0.0005),
    usb: Array.from({ length: USB_PORTS }, () => 5 + spread(random, 0.05)),
  };
}

export class JigModel {
  /**
   * `noise` scales the readings' noise (0: exact readings, for tests at a limit's edge).
   * @param {{ seed?: number, clock?: ModelClock, noise?: number }} [options]
   */
  constructor(options = {}) {
    const seed = options.seed ?? 1;
    this.noiseScale = options.noise ?? 1;
    this.clock = options.clock ?? { now: () => Date.now() };
    this.seed = seed;
    this.errors = unitErrors(seededRandom(seed));
    this.#noise = seededRandom(seed ^ 0x5eed);
    /** Which instruments are present; false unplugs one (its port goes, its commands time out). */
    this.plugged = { board: true, supply: true, meter: true };
    /** Where each instrument appears, and ports with nothing behind them. */
    this.ports = { ...JIG_PORTS, empty: /** @type {string[]} */ ([]) };
    this.faults = new JigFaults(this);
    this.board = new RelayBoard(this);
    this.meter = new Meter(this);
    this.supply = new Supply(this);
    this.unit = new UnitSide(this);
  }

  #noise;

  /** A little noise, so repeated readings differ as real ones do. @param {number} half */
  noise(half) {
    return spread(this.#noise, half) * this.noiseScale;
  }

  now() {
    return this.clock.now();
  }

  /**
   * Runs a change of the wiring or of a source: floating channels keep the charge they had
   * just before it, and the supply is checked for over-current after it.
   * @template T @param {() => T} change @returns {T}
   */
  change(change) {
    const now = this.now();
    for (let n = 0; n < CHANNELS; n++) {
      const channel = this.unit.channels[n];
      if (!channel) continue;
      channel.held = this.channelVoltage(n, now);
      channel.since = now;
    }
    const result = change();
    this.supply.checkProtection();
    return result;
  }

  /** +1, -1, or 0 when one polarity relay alone shorts the supply. */
  polarity() {
    const one = this.board.isClosed(RELAY.POL_1);
    const two = this.board.isClosed(RELAY.POL_2);
    if (one !== two) return 0;
    return one ? -1 : 1;
  }

  /** Channels whose relay puts them on the bus. */
  busChannels() {
    /** @type {number[]} */
    const on = [];
    for (let n = 0; n < CHANNELS; n++) if (this.board.isClosed(channelRelay(n))) on.push(n);
    return on;
  }

  /** The supply reaches P (relay 49, output on, polarity not shorted). */
  supplyOnNode() {
    return (
      this.supply.outputOn &&
      this.board.isClosed(RELAY.PSU_POSITIVE_SWITCH) &&
      this.polarity() !== 0
    );
  }

  /** The voltage something drives P with, or undefined when P floats. */
  drivenNode() {
    if (this.supplyOnNode()) return this.polarity() * this.supply.terminalVoltage();
    for (const n of this.busChannels()) {
      if (this.unit.channels[n]?.config.direction === 'output') return this.unit.dacOutput(n);
    }
    return undefined;
  }

  /** P's voltage: driven, else the charge of the floating channels on it, else 0. */
  nodeVoltage(now = this.now()) {
    const driven = this.drivenNode();
    if (driven !== undefined) return driven;
    const on = this.busChannels();
    if (on.length === 0) return 0;
    return on.reduce((sum, n) => sum + this.#floating(n, now), 0) / on.length;
  }

  /** @param {number} n @param {number} now */
  #floating(n, now) {
    const channel = this.unit.channels[n];
    if (!channel) return 0;
    return channel.held * Math.exp(-(now - channel.since) / CHANNEL_DECAY_MS);
  }

  /** The voltage on analog channel n. @param {number} n */
  channelVoltage(n, now = this.now()) {
    const channel = this.unit.channels[n];
    if (!channel) return 0;
    if (channel.config.direction === 'output') return this.unit.dacOutput(n);
    if (this.board.isClosed(channelRelay(n))) {
      const driven = this.drivenNode();
      if (driven !== undefined) return driven;
    }
    return this.#floating(n, now);
  }

  /** Resistance of contact k as routed (closed or open, faults included). @param {number} k */
  contactOhms(k) {
    const fault = this.faults.contacts[k] ?? {};
    return this.unit.relays[k] === 'closed'
      ? (fault.closedOhms ?? CONTACT_CLOSED_OHMS)
      : (fault.openOhms ?? Infinity);
  }

  /** The routed contacts in parallel, Infinity when none conducts. */
  #contactsOhms() {
    if (!this.board.isClosed(RELAY.C_COM) || !this.board.isClosed(RELAY.LOAD)) return Infinity;
    let conductance = 0;
    for (let k = 0; k < UNIT_RELAYS; k++) {
      if (this.board.isClosed(contactRelay(k))) conductance += 1 / this.contactOhms(k);
    }
    return conductance === 0 ? Infinity : 1 / conductance;
  }

  /** Current through the contact path (signed as P). */
  contactPathCurrent() {
    const ohms = this.#contactsOhms();
    if (!Number.isFinite(ohms)) return 0;
    return this.nodeVoltage() / (CONTACT_LOAD_OHMS + ohms);
  }

  /** Current through the unit's relay 0 contact. */
  relay0Current() {
    if (!this.board.isClosed(contactRelay(0))) return 0;
    const parallel = this.#contactsOhms();
    if (!Number.isFinite(parallel)) return 0;
    return this.contactPathCurrent() * (parallel / this.contactOhms(0));
  }

  /** The DUT supply's current: into the 10 Ω load when routed, else none. */
  dutLoadCurrent() {
    if (!this.board.isClosed(RELAY.DUT_PWR) || !this.board.isClosed(RELAY.LOAD)) return 0;
    return this.unit.dutOutput() / DUT_LOAD_OHMS;
  }

  /**
   * What the supply would have to deliver at `volts` on its terminals: the channels on P
   * (inputs draw a little, a DAC driving P fights it), the contact path, or a short.
   * @param {number} volts
   */
  supplyDemand(volts) {
    if (!this.board.isClosed(RELAY.PSU_POSITIVE_SWITCH)) return 0;
    const sign = this.polarity();
    if (sign === 0) return Infinity;
    const node = sign * volts;
    let amps = 0;
    for (const n of this.busChannels()) {
      amps +=
        this.unit.channels[n]?.config.direction === 'output'
          ? (node - this.unit.dacOutput(n)) / DAC_OUTPUT_OHMS
          : node / CHANNEL_INPUT_OHMS;
    }
    const contacts = this.#contactsOhms();
    if (Number.isFinite(contacts)) amps += node / (CONTACT_LOAD_OHMS + contacts);
    return Math.abs(amps);
  }
}

/** The fault switches a test turns on. */
class JigFaults {
  /** @param {JigModel} jig */
  constructor(jig) {
    this.#jig = jig;
  }
  #jig;
  /** Volts added to a channel's DAC output. @type {Map<number, number>} */
  dacOffsets = new Map();
  /** Contact resistances in place of the healthy ones. @type {Record<number, { closedOhms?: number, openOhms?: number }>} */
  contacts = {};
  /** @type {{ channel: number, point: number } | null} */
  ocp = null;
  /** USB port voltages in place of the healthy ones. @type {Map<number, number>} */
  usbVolts = new Map();
  /** @type {UnitCallFault[]} */
  unitCalls = [];
  /** Pins whose reading is stuck, whatever their channel holds. @type {Map<number, number>} */
  stuckPins = new Map();
  /** @type {InstrumentCallFault[]} */
  instrumentCalls = [];

  /** Channel n's DAC puts out `volts` more than it is told. @param {number} n @param {number} volts */
  dacOffBy(n, volts) {
    this.#jig.change(() => this.dacOffsets.set(n, volts));
    return this;
  }

  /** Contact k never closes. @param {number} k */
  contactStaysOpen(k) {
    this.contacts[k] = { ...this.contacts[k], closedOhms: Infinity };
    return this;
  }

  /** Contact k conducts when open (184 Ω: 5 mA on the 1 V test). @param {number} k */
  contactLeaks(k, ohms = 184) {
    this.contacts[k] = { ...this.contacts[k], openOhms: ohms };
    return this;
  }

  /** Contact k closes with this resistance. @param {number} k @param {number} ohms */
  contactClosedOhms(k, ohms) {
    this.contacts[k] = { ...this.contacts[k], closedOhms: ohms };
    return this;
  }

  /**
   * The supply's over-current protection trips when its output is switched on for the
   * `point`-th time while `channel` is on the bus (counted from the channel's routing).
   * @param {number} channel @param {number} point
   */
  ocpTripAt(channel, point) {
    this.ocp = { channel, point };
    return this;
  }

  /**
   * Pin n always reads `volts` (a broken input, or a charge nothing empties): a discharge
   * waits for it in vain, or refuses to drive against it.
   * @param {number} n @param {number} volts
   */
  pinReadsStuckAt(n, volts) {
    this.stuckPins.set(n, volts);
    return this;
  }

  /**
   * The core answers `times` calls of instrument command `cmd` (those for which `when`
   * holds) with its error prefix and `message`, doing nothing.
   * @param {string} cmd
   * @param {{ times?: number, message?: string, when?: (args: Record<string, unknown>) => boolean }} [options]
   */
  failInstrumentCommand(cmd, options = {}) {
    this.instrumentCalls.push({
      cmd,
      times: options.times ?? 1,
      message: options.message ?? 'simulated failure',
      when: options.when ?? (() => true),
    });
    return this;
  }

  /** The fault for one instrument command, used up as it is answered. */
  /** @param {string} cmd @param {Record<string, unknown>} args */
  takeInstrumentCall(cmd, args) {
    const index = this.instrumentCalls.findIndex((f) => f.cmd === cmd && f.when(args));
    const fault = this.instrumentCalls[index];
    if (!fault) return undefined;
    if (--fault.times <= 0) this.instrumentCalls.splice(index, 1);
    return fault;
  }

  /** USB port p gives `volts` when enabled. @param {number} p @param {number} volts */
  usbVoltage(p, volts) {
    this.usbVolts.set(p, volts);
    return this;
  }

  /**
   * The unit answers `times` calls of `method` to `path` (below /v0; a RegExp matches) with an
   * error in place of doing them.
   * @param {string} method @param {string | RegExp} path
   * @param {{ times?: number, status?: number, code?: string, message?: string }} [options]
   */
  failUnitCall(method, path, options = {}) {
    this.unitCalls.push({
      method,
      path,
      times: options.times ?? 1,
      status: options.status ?? 500,
      code: options.code ?? 'INTERNAL_ERROR',
      message: options.message ?? 'Simulated failure',
    });
    return this;
  }

  /** The unit refuses calls of `method` to `path` as not open (for good, unless `times`). */
  /** @param {string} method @param {string | RegExp} path @param {number} [times] */
  deviceNotOpen(method, path, times = Infinity) {
    return this.failUnitCall(method, path, {
      times,
      status: 409,
      code: 'DEVICE_NOT_OPEN',
      message: 'Device is not open',
    });
  }

  /** The fault for one call, used up as it is answered. @param {string} method @param {string} path */
  takeUnitCall(method, path) {
    const index = this.unitCalls.findIndex(
      (f) =>
        f.method === method && (typeof f.path === 'string' ? f.path === path : f.path.test(path)),
    );
    const fault = this.unitCalls[index];
    if (!fault) return undefined;
    if (--fault.times <= 0) this.unitCalls.splice(index, 1);
    return fault;
  }
}

/** The jig's relay board: 50 relays, all open at power-up. */
class RelayBoard {
  /** @param {JigModel} jig */
  constructor(jig) {
    this.#jig = jig;
  }
  #jig;
  #closed = new Array(BOARD_RELAYS).fill(false);

  /** @param {number} n @param {boolean} closed */
  set(n, closed) {
    if (!Number.isInteger(n) || n < 0 || n >= BOARD_RELAYS)
      throw new RangeError(`relay index must be 0-${BOARD_RELAYS - 1}, got ${n}`);
    if (this.#closed[n] === closed) return;
    this.#jig.change(() => {
      this.#closed[n] = closed;
      if (closed) this.#jig.supply.channelRouted(n);
    });
  }

  openAll() {
    for (let n = 0; n < BOARD_RELAYS; n++) this.set(n, false);
  }

  /** @param {number} n */
  isClosed(n) {
    return this.#closed[n] === true;
  }

  /** The numbers of the closed relays. */
  closedRelays() {
    return this.#closed.flatMap((c, n) => (c ? [n] : []));
  }
}

/** The bench multimeter: reads what the routing puts on the input its function uses. */
class Meter {
  /** @param {JigModel} jig */
  constructor(jig) {
    this.#jig = jig;
  }
  #jig;
  function = 'VOLT:DC';
  displayEnabled = true;
  /** Per subsystem ("VOLT:DC", "CURR:DC"): the settings as last set. */
  /** @type {Record<string, { autoRange: boolean, range: number | null, nplc: string }>} */
  settings = {};

  /** @param {string} f */
  setFunction(f) {
    this.function = f;
  }

  /** @param {string} subsystem */
  #settings(subsystem) {
    return (this.settings[subsystem] ??= { autoRange: true, range: null, nplc: 'DEFault' });
  }

  /** @param {string} subsystem @param {boolean} on */
  setAutoRange(subsystem, on) {
    this.#settings(subsystem).autoRange = on;
  }

  /** @param {string} subsystem @param {number} range */
  setRange(subsystem, range) {
    Object.assign(this.#settings(subsystem), { range, autoRange: false });
  }

  /** @param {string} subsystem @param {string} nplc */
  setNplc(subsystem, nplc) {
    this.#settings(subsystem).nplc = nplc;
  }

  /** @param {boolean} on */
  setDisplayEnabled(on) {
    this.displayEnabled = on;
  }

  /** One reading: volts or amperes, as the function measures. */
  read() {
    const jig = this.#jig;
    if (this.function === 'VOLT:DC') {
      const volts = jig.board.isClosed(RELAY.VOLTMETER_SELECT)
        ? jig.nodeVoltage()
        : jig.unit.dutOutput();
      return volts + jig.noise(20e-6);
    }
    if (this.function === 'CURR:DC') {
      return jig.contactPathCurrent() + jig.dutLoadCurrent() + jig.noise(2e-6);
    }
    return jig.noise(20e-6);
  }
}

/** The bench supply: constant voltage up to its current limit, over-current protection. */
class Supply {
  /** @param {JigModel} jig */
  constructor(jig) {
    this.#jig = jig;
  }
  #jig;
  volts = 0;
  amps = 0;
  ocpAmps = SUPPLY_RATING.amps + 0.5;
  ocpEnabled = false;
  outputOn = false;
  /** The protection flags of the status register. */
  flags = { lock: false, beep: false, ovp: false, ocp: false, opp: false };
  /** Output switch-ons counted towards an injected trip. */
  #switchOns = 0;

  /** @param {string} name @param {number} value @param {number} max */
  static check(name, value, max) {
    if (!(value >= 0 && value <= max)) {
      const f = (/** @type {number} */ x) => (Number.isFinite(x) ? x.toFixed(3) : String(x));
      throw new RangeError(`${name} must be between ${f(0)} and ${f(max)}, got ${f(value)}`);
    }
  }

  /** @param {number} volts */
  setVoltage(volts) {
    Supply.check('voltage', volts, SUPPLY_RATING.volts);
    this.#jig.change(() => (this.volts = volts));
  }

  /** @param {number} amps */
  setCurrent(amps) {
    Supply.check('current', amps, SUPPLY_RATING.amps);
    this.#jig.change(() => (this.amps = amps));
  }

  /** @param {number} amps */
  setOcp(amps) {
    Supply.check('OCP', amps, SUPPLY_RATING.amps);
    this.#jig.change(() => (this.ocpAmps = amps));
  }

  /** @param {boolean} on */
  setOcpEnabled(on) {
    this.#jig.change(() => (this.ocpEnabled = on));
  }

  /** @param {boolean} on */
  setOutput(on) {
    this.#jig.change(() => {
      // Switching on again clears a trip, as the supply does.
      if (on) this.flags.ocp = false;
      this.outputOn = on;
      if (on && this.#injectedTripDue()) this.trip();
    });
  }

  /** The status register's flags. */
  status() {
    return { ...this.flags };
  }

  /** The output's present state, for wire-protocol servers and tests. */
  state() {
    const volts = this.terminalVoltage();
    return {
      output: this.outputOn,
      setVolts: this.volts,
      setAmps: this.amps,
      ocpAmps: this.ocpAmps,
      ocpEnabled: this.ocpEnabled,
      volts,
      amps: this.outputOn ? Math.min(this.#jig.supplyDemand(this.volts), this.amps) : 0,
    };
  }

  /** The voltage on the terminals: the set point, or less where the current limit holds it. */
  terminalVoltage() {
    if (!this.outputOn) return 0;
    const demand = this.#jig.supplyDemand(this.volts);
    if (demand <= this.amps || demand === 0) return this.volts;
    if (!Number.isFinite(demand)) return 0;
    return (this.volts * this.amps) / demand;
  }

  /** Trips the protection: output off, flag set. */
  trip() {
    this.outputOn = false;
    this.flags.ocp = true;
  }

  /** After each change: a current above the protection's level trips it. */
  checkProtection() {
    if (!this.outputOn || !this.ocpEnabled) return;
    const demand = Math.min(this.#jig.supplyDemand(this.volts), this.amps);
    if (demand > this.ocpAmps) this.trip();
  }

  /** @param {number} relay the board relay that just closed */
  channelRouted(relay) {
    const fault = this.#jig.faults.ocp;
    if (fault && channelRelay(fault.channel) === relay) this.#switchOns = 0;
  }

  #injectedTripDue() {
    const fault = this.#jig.faults.ocp;
    if (!fault || !this.#jig.board.isClosed(channelRelay(fault.channel))) return false;
    this.#switchOns += 1;
    if (this.#switchOns !== fault.point) return false;
    this.#jig.faults.ocp = null;
    return true;
  }
}

/** The unit's side: analog pins, DUT supply, USB power, relays, relay 0's current. */
class UnitSide {
  /** @param {JigModel} jig */
  constructor(jig) {
    this.#jig = jig;
    /** @type {{ config: PinConfig, held: number, since: number }[]} */
    this.channels = Array.from({ length: CHANNELS }, () => ({
      config: /** @type {PinConfig} */ ({ mode: 'analog', direction: 'input' }),
      held: 0,
      since: jig.now(),
    }));
    /** @type {('open' | 'closed')[]} */
    this.relays = new Array(UNIT_RELAYS).fill('open');
    this.dut = { enabled: false, target_voltage: 0 };
    this.usb = Array.from({ length: USB_PORTS }, () => ({ enabled: false }));
    /** The pins' synchronised update state. @type {'held' | 'released'} */
    this.holdState = 'released';
  }
  #jig;

  /** What channel n's DAC puts out (in output mode). @param {number} n */
  dacOutput(n) {
    const channel = this.channels[n];
    const error = this.#jig.errors.dac[n];
    if (!channel || !error || channel.config.direction !== 'output') return 0;
    const value = typeof channel.config.value === 'number' ? channel.config.value : 0;
    return apply(error, value) + (this.#jig.faults.dacOffsets.get(n) ?? 0);
  }

  /** @param {number} n */
  pinConfig(n) {
    return this.#channel(n).config;
  }

  /** Configures pin n (a checked record). @param {number} n @param {PinConfig} config */
  configurePin(n, config) {
    this.#jig.change(() => (this.#channel(n).config = { ...config }));
    return this.pinConfig(n);
  }

  /** What pin n's ADC reads of its channel, in volts. @param {number} n */
  readPin(n) {
    this.#channel(n);
    const stuck = this.#jig.faults.stuckPins.get(n);
    if (stuck !== undefined) return stuck;
    const error = this.#jig.errors.adc[n];
    if (!error) return 0;
    const volts = apply(error, this.#jig.channelVoltage(n)) + this.#jig.noise(0.0005);
    return clampToFullScale(volts);
  }

  /** Pin n's state value: its ADC reading (analog) or its level (digital). @param {number} n */
  pinValue(n) {
    const config = this.#channel(n).config;
    return config.mode === 'digital' ? Boolean(config.value) : this.readPin(n);
  }

  /** Sets an output's value (volts, or a digital level). @param {number} n @param {number | boolean} value */
  writePin(n, value) {
    const channel = this.#channel(n);
    this.#jig.change(
      () => (channel.config = /** @type {PinConfig} */ ({ ...channel.config, value })),
    );
    return this.pinValue(n);
  }

  resetPins() {
    this.#jig.change(() => {
      for (const channel of this.channels) channel.config = { mode: 'analog', direction: 'input' };
    });
  }

  /** The DUT supply's output voltage. */
  dutOutput() {
    if (!this.dut.enabled) return 0;
    return apply(this.#jig.errors.dutOutput, this.dut.target_voltage);
  }

  dutState() {
    const jig = this.#jig;
    const e = jig.errors;
    return {
      enabled: this.dut.enabled,
      target_voltage: this.dut.target_voltage,
      voltage: clampToFullScale(apply(e.dutVoltageReading, this.dutOutput()) + jig.noise(0.001)),
      current: apply(e.dutCurrentReading, jig.dutLoadCurrent()) + jig.noise(0.0002),
    };
  }

  /** @param {{ enabled?: boolean, target_voltage?: number }} change */
  configureDut(change) {
    this.#jig.change(() => Object.assign(this.dut, change));
    return this.dutState();
  }

  /** @param {number} p */
  usbState(p) {
    const port = this.#usb(p);
    // A faulty port gives exactly what it was told, so a test can sit on the pass limit.
    const fault = this.#jig.faults.usbVolts.get(p);
    const volts = fault ?? (this.#jig.errors.usb[p] ?? 5) + this.#jig.noise(0.002);
    return {
      enabled: port.enabled,
      current: port.enabled ? USB_CURRENT + this.#jig.noise(0.001) : 0,
      voltage: port.enabled ? volts : 0,
    };
  }

  /** @param {number} p @param {{ enabled: boolean }} change */
  configureUsb(p, change) {
    this.#usb(p).enabled = change.enabled;
    return this.usbState(p);
  }

  resetPower() {
    this.#jig.change(() => {
      this.dut = { enabled: false, target_voltage: 0 };
      for (const port of this.usb) port.enabled = false;
    });
  }

  /** @param {number} k */
  relayState(k) {
    this.#relayIndex(k);
    return /** @type {'open' | 'closed'} */ (this.relays[k]);
  }

  /** @param {number} k @param {boolean} closed */
  setRelay(k, closed) {
    this.#relayIndex(k);
    this.#jig.change(() => (this.relays[k] = closed ? 'closed' : 'open'));
    return this.relayState(k);
  }

  /** @param {boolean} closed */
  setAllRelays(closed) {
    for (let k = 0; k < UNIT_RELAYS; k++) this.setRelay(k, closed);
    return [...this.relays];
  }

  /** Relay 0's current as the unit's precise meter reads it. */
  relay0Current() {
    return apply(this.#jig.errors.relay0Reading, this.#jig.relay0Current()) + this.#jig.noise(5e-6);
  }

  /** @param {number} n */
  #channel(n) {
    const channel = this.channels[n];
    if (!channel) throw new RangeError(`Invalid GPIO pin ${n}`);
    return channel;
  }

  /** @param {number} p */
  #usb(p) {
    const port = this.usb[p];
    if (!port) throw new RangeError(`Invalid USB port ${p}`);
    return port;
  }

  /** @param {number} k */
  #relayIndex(k) {
    if (!Number.isInteger(k) || k < 0 || k >= UNIT_RELAYS)
      throw new RangeError(`Invalid relay ${k}`);
  }
}

/**
 * A fresh jig: all relays open, supply off, unit pins analog inputs, errors drawn from `seed`.
 * @param {{ seed?: number, clock?: ModelClock, noise?: number }} [options]
 */
export function createJig(options) {
  return new JigModel(options);
}
