#!/usr/bin/env node
// @ts-check
// The simulated jig as its own process, for the whole-program tests: a fake unit standing on
// the jig model (HTTP on --host:--port) and the three bench instruments on pseudo-terminals,
// linked as <dev>/ttyACM0 (relay board), <dev>/ttyUSB0 (supply) and <dev>/ttyUSB1 (meter)
// with their entries in <tty-class>. Run it through bench-namespace.sh so that these are the
// namespace's /dev and /sys/class/tty, not the machine's:
//   tests/sim-jig/bench-namespace.sh node tests/sim-jig/cli.js [--host ADDR] [--port N]
//     [--dev DIR] [--tty-class DIR] [--seed N] [--serial DIGITS] [--line-rates]
// --line-rates paces each instrument's answers at its real line rate.
// Prints "sim-jig ready <pid> <unit address>" once everything is up; ends on SIGTERM or
// SIGINT, or when standard input closes. Standard input takes the jig's operations (fault,
// plug, holdSession, bench: control.js), one JSON command a line, each answered
// "DONE <seq> <json>" or "FAILED <seq> <message>"; a plug change is done when answered.
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { jigOperations } from './control.js';
import { startJigUnit } from './index.js';
import { SUPPLY_RATING } from './model.js';
import { openBenchPorts } from './wire/bench-ports.js';

const { values } = parseArgs({
  options: {
    host: { type: 'string', default: '127.0.0.1' },
    port: { type: 'string', default: '8080' },
    dev: { type: 'string', default: '/dev' },
    'tty-class': { type: 'string', default: '/sys/class/tty' },
    seed: { type: 'string', default: '1' },
    serial: { type: 'string' },
    'line-rates': { type: 'boolean', default: false },
  },
});

const { unit, jig } = await startJigUnit({
  port: Number(values.port),
  host: values.host,
  seed: Number(values.seed),
});
if (values.serial) unit.state.info.serial_number = values.serial;
const ports = await openBenchPorts(jig, {
  dev: values.dev,
  ttyClass: values['tty-class'],
  lineRates: values['line-rates'],
  ratings: SUPPLY_RATING,
  onError: (error) => console.error('sim-jig:', error),
});

const operations = jigOperations(jig, unit.state);
createInterface({ input: process.stdin })
  .on('line', async (text) => {
    /** @type {any} */
    let command = {};
    try {
      command = JSON.parse(text);
      const operation = operations[command.op];
      if (!operation) throw new Error(`no operation ${command.op}`);
      const answer = operation(command);
      await ports.settled();
      console.log(`DONE ${command.seq} ${JSON.stringify(answer ?? null)}`);
    } catch (error) {
      console.log(`FAILED ${command.seq} ${String(error).replace(/\n/g, ' ')}`);
    }
  })
  .on('close', () => void stop());

async function stop() {
  await ports.close();
  await unit.close();
  process.exit(0);
}
for (const signal of /** @type {const} */ (['SIGTERM', 'SIGINT'])) process.once(signal, stop);

console.log(`sim-jig ready ${process.pid} ${unit.address}`);
