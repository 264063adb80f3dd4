// @ts-check
// The factory reset as the fake unit takes it: it checks the request, answers (or drops the
// connection, or answers late), reboots, and comes back under the identity it was given.

/**
 * How the unit takes a reset: `reply` 'answer' (at once), 'drop' (closes the connection
 * without an answer) or 'late' (answers after `lateMs`); then it is unreachable for
 * `rebootMs` and comes back as `<model>-<last six digits>` with the new serial number.
 * @typedef {{ reply: 'answer' | 'drop' | 'late', lateMs: number, rebootMs: number }} FactoryResetBehaviour
 */

/** @returns {FactoryResetBehaviour} */
export function defaultFactoryResetBehaviour() {
  return { reply: 'answer', lateMs: 15_000, rebootMs: 1000 };
}

const path = '/management/factory_reset';

/** @param {string} code @param {string} message @param {string} suggestion */
const refused = (code, message, suggestion) => ({
  status: 400,
  body: { code, message, suggestion, path },
});

/**
 * @param {import('./api.js').Context} ctx
 * @returns {import('./api.js').Answer}
 */
function factoryReset(ctx) {
  const { state } = ctx;
  const request = ctx.json();
  if (typeof request !== 'object' || request === null || request.confirm !== true) {
    return refused(
      'CONFIRMATION_REQUIRED',
      'Factory reset was not confirmed',
      'Send "confirm": true to reset the unit',
    );
  }
  const serial = request.serial_number;
  if (typeof serial !== 'string' || !/^[0-9]{13}$/.test(serial)) {
    return refused(
      'INVALID_SERIAL_NUMBER',
      'Serial number must be 13 digits',
      'Send the 13-digit serial number from the unit label',
    );
  }
  state.lastFactoryReset = { confirm: request.confirm, serial_number: serial };
  const behaviour = state.factoryReset;
  return {
    status: 200,
    body: { message: 'Factory reset started' },
    drop: behaviour.reply === 'drop',
    delayMs: behaviour.reply === 'late' ? behaviour.lateMs : 0,
    reboot: {
      downMs: behaviour.rebootMs,
      apply: () => {
        state.info = {
          ...state.info,
          serial_number: serial,
          hostname: `${state.info.model}-${serial.slice(-6)}`,
        };
        state.projects.clear();
        state.logs.clear();
        state.session = { active: false };
        state.sessionToken = undefined;
      },
    },
  };
}

/** @type {[string, string, (ctx: import('./api.js').Context) => import('./api.js').Answer]} */
export const factoryResetRoute = ['POST', path, factoryReset];
