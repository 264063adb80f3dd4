// @ts-check
// The unit's I/O endpoints (pins, DUT supply, USB power, relay 0's current, relays) as the
// fake unit answers them over the jig model, and the unit-call faults the model holds.
import { UnitError, match } from '../fake-unit/api.js';

/** @typedef {import('./model.js').JigModel} JigModel */
/** @typedef {import('../fake-unit/api.js').Answer} Answer */
/** @typedef {Parameters<import('../fake-unit/api.js').Extension>[0]} Context */
/** @typedef {(jig: JigModel, ctx: Context, params: Record<string, string>, path: string) => unknown} Handler */

/** @param {string} path @param {string} message @param {string} suggestion */
const notFound = (path, message, suggestion) =>
  new UnitError(404, 'RESOURCE_NOT_FOUND', message, suggestion, path);

/** @param {string} path @param {string} message */
const invalid = (path, message) =>
  new UnitError(400, 'INVALID_REQUEST', message, 'Check the request body', path);

/** @param {string} text @param {number} count @param {string} what @param {string} path */
function index(text, count, what, path) {
  const n = Number(text);
  if (!/^\d+$/.test(text) || n >= count) {
    throw notFound(
      path,
      `${what} ${text} not found`,
      `Use a ${what.toLowerCase()} from 0 to ${count - 1}`,
    );
  }
  return n;
}

/** @param {Context} ctx @param {string} path */
function body(ctx, path) {
  const value = ctx.json();
  if (typeof value !== 'object' || value === null)
    throw invalid(path, 'Body must be a JSON object');
  return value;
}

/** @param {unknown} value */
const isVolts = (value, min = 0, max = 24) =>
  typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max;

/** @param {JigModel} jig @param {Context} ctx @param {number} pin @param {string} path */
function configurePin(jig, ctx, pin, path) {
  const request = body(ctx, path);
  const { mode, direction } = request;
  if (mode === 'analog' && direction === 'input') {
    return jig.unit.configurePin(pin, { mode: 'analog', direction: 'input' });
  }
  if (mode === 'analog' && direction === 'output') {
    if (request.value !== undefined && !isVolts(request.value)) {
      throw invalid(path, 'Analog output value must be between 0 and 24 V');
    }
    return jig.unit.configurePin(pin, {
      mode: 'analog',
      direction: 'output',
      value: request.value ?? 0,
    });
  }
  if (mode === 'digital' && ['input', 'output', 'open_drain'].includes(direction)) {
    return jig.unit.configurePin(pin, { ...request, mode, direction });
  }
  throw invalid(path, 'Unknown pin mode or direction');
}

/** @param {JigModel} jig @param {Context} ctx @param {number} pin @param {string} path */
function writePin(jig, ctx, pin, path) {
  const { value } = body(ctx, path);
  const config = jig.unit.pinConfig(pin);
  if (config.direction === 'input') {
    throw new UnitError(
      409,
      'CONFIGURATION_CONFLICT',
      `Pin ${pin} is an input`,
      'Configure the pin as an output first',
      path,
    );
  }
  if (config.mode === 'analog' && !isVolts(value)) {
    throw invalid(path, 'Analog output value must be between 0 and 24 V');
  }
  return { value: jig.unit.writePin(pin, value) };
}

/** @param {Context} ctx @param {string} path @returns {boolean} */
function relayAction(ctx, path) {
  const { action } = body(ctx, path);
  if (action !== 'open' && action !== 'close') throw invalid(path, 'Action must be open or close');
  return action === 'close';
}

/** @type {[string, string, Handler][]} */
const routes = [
  ['POST', '/gpio/reset', (jig) => void jig.unit.resetPins()],
  ['GET', '/gpio/sync', (jig) => ({ hold_state: jig.unit.holdState })],
  [
    'POST',
    '/gpio/sync',
    (jig, ctx, _p, path) => {
      const { action } = body(ctx, path);
      if (action !== 'hold' && action !== 'release') throw invalid(path, 'Invalid sync action');
      jig.unit.holdState = action === 'hold' ? 'held' : 'released';
      return { action };
    },
  ],
  [
    'GET',
    '/gpio/:pin/config',
    (jig, _ctx, p, path) => jig.unit.pinConfig(index(p.pin ?? '', 32, 'Pin', path)),
  ],
  [
    'PATCH',
    '/gpio/:pin/config',
    (jig, ctx, p, path) => configurePin(jig, ctx, index(p.pin ?? '', 32, 'Pin', path), path),
  ],
  [
    'GET',
    '/gpio/:pin/state',
    (jig, _ctx, p, path) => ({ value: jig.unit.pinValue(index(p.pin ?? '', 32, 'Pin', path)) }),
  ],
  [
    'PUT',
    '/gpio/:pin/state',
    (jig, ctx, p, path) => writePin(jig, ctx, index(p.pin ?? '', 32, 'Pin', path), path),
  ],

  ['POST', '/power/reset', (jig) => void jig.unit.resetPower()],
  [
    'GET',
    '/power/dut/:id',
    (jig, _ctx, p, path) => (index(p.id ?? '', 1, 'DUT supply', path), jig.unit.dutState()),
  ],
  [
    'PATCH',
    '/power/dut/:id',
    (jig, ctx, p, path) => {
      index(p.id ?? '', 1, 'DUT supply', path);
      const { enabled, target_voltage } = body(ctx, path);
      if (enabled !== undefined && typeof enabled !== 'boolean')
        throw invalid(path, 'enabled must be a boolean');
      if (target_voltage !== undefined && !isVolts(target_voltage))
        throw invalid(path, 'Target voltage must be between 0 and 24 V');
      return jig.unit.configureDut({
        ...(enabled === undefined ? {} : { enabled }),
        ...(target_voltage === undefined ? {} : { target_voltage }),
      });
    },
  ],
  [
    'POST',
    '/power/dut/:id/reset',
    (jig, _ctx, p, path) => {
      index(p.id ?? '', 1, 'DUT supply', path);
      jig.unit.configureDut({ enabled: false, target_voltage: 0 });
    },
  ],
  [
    'GET',
    '/power/usb/:id',
    (jig, _ctx, p, path) => jig.unit.usbState(index(p.id ?? '', 2, 'USB port', path)),
  ],
  [
    'PATCH',
    '/power/usb/:id',
    (jig, ctx, p, path) => {
      const port = index(p.id ?? '', 2, 'USB port', path);
      const { enabled } = body(ctx, path);
      if (typeof enabled !== 'boolean') throw invalid(path, 'enabled must be a boolean');
      return jig.unit.configureUsb(port, { enabled });
    },
  ],
  [
    'POST',
    '/power/usb/:id/reset',
    (jig, _ctx, p, path) =>
      void jig.unit.configureUsb(index(p.id ?? '', 2, 'USB port', path), { enabled: false }),
  ],
  [
    'GET',
    '/power/relay/:id',
    (jig, _ctx, p, path) => (
      index(p.id ?? '', 1, 'Relay current', path),
      { current: jig.unit.relay0Current() }
    ),
  ],

  ['POST', '/relays/reset', (jig) => void jig.unit.setAllRelays(false)],
  ['GET', '/relays', (jig) => [...jig.unit.relays]],
  ['POST', '/relays', (jig, ctx, _p, path) => jig.unit.setAllRelays(relayAction(ctx, path))],
  [
    'GET',
    '/relays/:id',
    (jig, _ctx, p, path) => ({ state: jig.unit.relayState(index(p.id ?? '', 8, 'Relay', path)) }),
  ],
  [
    'POST',
    '/relays/:id',
    (jig, ctx, p, path) => {
      const relay = index(p.id ?? '', 8, 'Relay', path);
      return { state: jig.unit.setRelay(relay, relayAction(ctx, path)) };
    },
  ],
];

/**
 * The fake unit's extension for a jig: the injected unit-call faults first (on any path),
 * then the I/O endpoints over the model.
 * @param {JigModel} jig
 * @returns {import('../fake-unit/api.js').Extension}
 */
export function jigUnitRoutes(jig) {
  return (ctx, path) => {
    const fault = jig.faults.takeUnitCall(ctx.method, path);
    if (fault) {
      return {
        status: fault.status,
        body: { code: fault.code, message: fault.message, suggestion: 'Try again', path },
      };
    }
    for (const [method, pattern, handler] of routes) {
      const params = method === ctx.method ? match(pattern, path) : null;
      if (!params) continue;
      const result = handler(jig, ctx, params, path);
      return result === undefined ? { status: 200 } : { status: 200, body: result };
    }
    return undefined;
  };
}

/**
 * Another client holds the unit's session (a remote one labelled `label`): the unit reports
 * it active, and a token it handed out before no longer counts.
 * @param {import('../fake-unit/unit.js').FakeUnitState} state
 */
export function holdSessionElsewhere(state, label = 'bench PC') {
  state.sessionToken = 'token-held-elsewhere';
  state.session = { active: true, kind: 'remote', label, since: state.nowEpochSeconds() };
}
