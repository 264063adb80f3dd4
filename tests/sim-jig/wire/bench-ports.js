// @ts-check
// The jig's three instruments on pseudo-terminals, each speaking its own wire protocol over
// the jig model, at the ports the jig names (/dev/ttyACM0 relay board, /dev/ttyUSB0 supply,
// /dev/ttyUSB1 meter; `dev` and `ttyClass` say where the links and tty class entries go).
// `jig.plugged` drives the cables: setting an instrument false pulls its port away (the
// program's open port fails), setting it true again brings a fresh one back.
import path from 'node:path';
import { multimeterWire } from './multimeter.js';
import { powerSupplyWire } from './power-supply.js';
import { openPtyPort } from './pty-port.js';
import { relayBoardWire } from './relay-board.js';

/** @typedef {'board' | 'supply' | 'meter'} Instrument */
/** @typedef {import('../model.js').JigModel} JigModel */

/** Real line rates, bits a second. */
const LINE_RATES = { board: 115200, supply: 9600, meter: 38400 };

/**
 * @param {JigModel} jig
 * @param {{ dev?: string, ttyClass?: string, lineRates?: boolean,
 *   ratings?: { volts: number, amps: number }, onError?: (error: unknown) => void }} [options]
 *   `lineRates` paces the answers at each instrument's real line rate
 */
export async function openBenchPorts(jig, options = {}) {
  const { dev = '/dev', ttyClass = '/sys/class/tty', lineRates = false, onError } = options;
  /** @type {Record<Instrument, () => import('./pty-port.js').Answerer>} */
  const answerers = {
    board: () => relayBoardWire(jig.board),
    supply: () => powerSupplyWire(jig.supply, options.ratings),
    meter: () => multimeterWire(jig.meter),
  };
  /** @type {Partial<Record<Instrument, Awaited<ReturnType<typeof openPtyPort>>>>} */
  const open = {};
  /** @type {Promise<unknown>} */
  let changes = Promise.resolve();

  /** @param {Instrument} instrument */
  const plugIn = async (instrument) => {
    open[instrument] = await openPtyPort({
      link: path.join(dev, path.basename(jig.ports[instrument])),
      ttyClass,
      answerer: answerers[instrument](),
      bitsPerSecond: lineRates ? LINE_RATES[instrument] : undefined,
      onError,
    });
  };
  /** @param {Instrument} instrument */
  const pullOut = async (instrument) => {
    const port = open[instrument];
    delete open[instrument];
    await port?.unplug();
  };

  const instruments = /** @type {Instrument[]} */ (['board', 'supply', 'meter']);
  for (const instrument of instruments) if (jig.plugged[instrument]) await plugIn(instrument);
  const plugged = { ...jig.plugged };
  jig.plugged = /** @type {typeof jig.plugged} */ (
    Object.defineProperties(
      {},
      Object.fromEntries(
        instruments.map((instrument) => [
          instrument,
          {
            enumerable: true,
            get: () => plugged[instrument],
            /** @param {boolean} present */
            set(present) {
              if (plugged[instrument] === present) return;
              plugged[instrument] = present;
              changes = changes.then(() => (present ? plugIn(instrument) : pullOut(instrument)));
            },
          },
        ]),
      ),
    )
  );

  return {
    /** Resolves once every plug change so far has been carried out. */
    settled: () => changes,
    /** The slave device of each plugged instrument. */
    slaves: () =>
      Object.fromEntries(Object.entries(open).map(([name, port]) => [name, port.slave])),
    async close() {
      await changes;
      for (const instrument of instruments) await pullOut(instrument);
    },
  };
}
