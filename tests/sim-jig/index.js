// @ts-check
// The simulated calibration jig: one model behind the fake unit's I/O endpoints and the
// core's instrument commands.
import { FakeUnit } from '../fake-unit/server.js';
import { INSTRUMENT_COMMANDS, createInstrumentCommands } from './instrument-commands.js';
import { createJig } from './model.js';
import { jigUnitRoutes } from './unit-io.js';

/** The test-only path on the fake unit that answers instrument commands. */
export const INSTRUMENT_CONTROL_PATH = '/__sim-jig/instrument';

/**
 * The control endpoint: POST {cmd, args}; answers {ok: true, value} or {ok: false, error}
 * with the core's error text.
 * @param {import('./instrument-commands.js').InstrumentCommands} instruments
 * @returns {import('../fake-unit/server.js').Control}
 */
export function instrumentControl(instruments) {
  return (method, path, body) => {
    if (method !== 'POST' || path !== INSTRUMENT_CONTROL_PATH) return undefined;
    const { cmd, args } = JSON.parse(body.toString('utf8') || '{}');
    return instruments.answer(String(cmd), args ?? {}).then(
      (value) => ({ status: 200, body: { ok: true, value: value ?? null } }),
      (error) => ({ status: 200, body: { ok: false, error: String(error?.message ?? error) } }),
    );
  };
}

/**
 * A fake unit standing on the jig: the I/O endpoints read and change `jig`, and the control
 * endpoint answers instrument commands from the same model.
 * @param {{ jig?: import('./model.js').JigModel, seed?: number, noise?: number,
 *   clock?: import('./model.js').ModelClock } & import('../fake-unit/server.js').StartOptions} [options]
 */
export async function startJigUnit(options = {}) {
  const jig =
    options.jig ?? createJig({ seed: options.seed, clock: options.clock, noise: options.noise });
  const instruments = createInstrumentCommands(jig);
  const unit = await FakeUnit.start({
    ...options,
    extension: jigUnitRoutes(jig),
    control: instrumentControl(instruments),
  });
  return { unit, jig, instruments };
}

/**
 * Makes a host fake (anything with `handle(cmd, handler)`, such as the browser tests'
 * FakeHost) answer the instrument commands through a jig unit's control endpoint, so the
 * page and the unit share one model.
 * @template {{ handle(cmd: any, handler: (args: Record<string, unknown>) => unknown): unknown }} T
 * @param {T} host @param {string} unitUrl
 * @returns {T}
 */
export function forwardInstrumentCommands(host, unitUrl) {
  for (const cmd of INSTRUMENT_COMMANDS) {
    host.handle(cmd, async (args) => {
      const response = await fetch(`${unitUrl}${INSTRUMENT_CONTROL_PATH}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args }),
      });
      const reply = await response.json();
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    });
  }
  return host;
}

export {
  INSTRUMENT_COMMANDS,
  InstrumentCommands,
  createInstrumentCommands,
} from './instrument-commands.js';
export {
  BOARD_RELAYS,
  CHANNEL_DECAY_MS,
  CONTACT_LOAD_OHMS,
  DUT_LOAD_OHMS,
  JIG_PORTS,
  JigModel,
  RELAY,
  channelRelay,
  contactRelay,
  createJig,
} from './model.js';
export { holdSessionElsewhere, jigUnitRoutes } from './unit-io.js';
