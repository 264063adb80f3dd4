// @ts-check
// Operations on a jig for a fake unit run as its own process (one JSON command a line on its
// standard input): faults, plugging instruments, another session holder, and a look at the
// bench.
import { holdSessionElsewhere } from './unit-io.js';

/** @typedef {import('./model.js').JigModel} JigModel */
/** @typedef {import('../fake-unit/unit.js').FakeUnitState} FakeUnitState */

/** The fault switches a command may turn on, with the arguments they take. */
const FAULTS = new Set([
  'dacOffBy',
  'contactStaysOpen',
  'contactLeaks',
  'contactClosedOhms',
  'ocpTripAt',
  'usbVoltage',
  'failUnitCall',
  'deviceNotOpen',
  'pinReadsStuckAt',
  'failInstrumentCommand',
]);

/**
 * The jig's operations, keyed by `op`:
 *   {"op":"fault","name":"dacOffBy","args":[3,1.5]}   a fault switch of `jig.faults`; for the
 *     unit-call faults "pattern": true reads the path argument as a regular expression
 *   {"op":"plug","instrument":"meter","present":false}   unplugs (or plugs back) an instrument
 *   {"op":"holdSession","label":"bench PC"}   another client holds the unit's session
 *   {"op":"bench"}   the bench as it stands: closed relays, supply, meter, unit
 * @param {JigModel} jig @param {FakeUnitState} state
 * @returns {Record<string, (command: any) => unknown>}
 */
export function jigOperations(jig, state) {
  return {
    fault: (c) => {
      const name = String(c.name);
      if (!FAULTS.has(name)) throw new Error(`no fault ${name}`);
      const args = Array.isArray(c.args) ? [...c.args] : [];
      if (c.pattern && typeof args[1] === 'string') args[1] = new RegExp(args[1]);
      // A command fault for one relay only: {"relay": 47} among its options.
      const relay = args[1]?.relay;
      if (name === 'failInstrumentCommand' && relay !== undefined)
        args[1] = { ...args[1], when: (/** @type {any} */ a) => a.relay === relay };
      /** @type {any} */ (jig.faults)[name](...args);
      return null;
    },
    plug: (c) => {
      const instrument = /** @type {'board' | 'supply' | 'meter'} */ (c.instrument);
      if (!(instrument in jig.plugged)) throw new Error(`no instrument ${c.instrument}`);
      jig.plugged[instrument] = Boolean(c.present);
      return { ...jig.plugged };
    },
    holdSession: (c) => {
      holdSessionElsewhere(state, c.label);
      return state.session;
    },
    bench: () => ({
      closedRelays: jig.board.closedRelays(),
      supply: { ...jig.supply.state(), status: jig.supply.status() },
      meter: { function: jig.meter.function, displayEnabled: jig.meter.displayEnabled },
      unitRelays: [...jig.unit.relays],
      dut: { ...jig.unit.dut },
      usb: jig.unit.usb.map((port) => port.enabled),
      plugged: { ...jig.plugged },
    }),
  };
}
