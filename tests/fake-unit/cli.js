#!/usr/bin/env node
// @ts-check
// Runs a fake unit as its own process: node tests/fake-unit/cli.js [--port N] [--host ADDR]
//   [--hostname NAME] [--serial DIGITS] [--reset-reply answer|drop|late] [--reboot-ms N]
//   [--jig [--seed N]]
// Prints "fake-unit listening on <address>" once ready, "fake-unit rebooting" when a factory
// reset takes it off the network and "fake-unit back as <hostname> <serial>" when it returns;
// ends on SIGTERM or SIGINT.
// Standard input takes one JSON command a line, each answered "DONE <seq> <json>" (or
// "FAILED <seq> <message>") on standard output:
//   {"seq":1,"op":"project","name":"Demo","fields":{...}}   adds a project
//   {"seq":2,"op":"log","id":"demo","stream":"stdout","line":"hello"}   appends and streams a line
//   {"seq":3,"op":"eventClients"}   how many event streams are connected
//   {"seq":4,"op":"logStreams","id":"demo"}   how many log streams of the project are open
//   {"seq":5,"op":"firmwareUpdate","bundleVersion":"1.6.0","rebootMs":3000,
//     "returnAt":{"host":"192.168.77.3","port":8081},"hostnameSuffix":"-2"}   how the next update goes
//     (any of the fields of the unit's `firmwareUpdate`); answers the unit's firmware version
//   {"seq":6,"op":"uploads"}   the bundles received: [{filename, length, sha256}]
// After a reboot it prints "fake-unit back on <address>" too.
// With --jig the unit stands on the simulated calibration jig (tests/sim-jig): its I/O
// endpoints and the instrument control endpoint share one model, and the jig's operations
// (fault, plug, holdSession, bench) are taken too.
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { jigOperations } from '../sim-jig/control.js';
import { startJigUnit } from '../sim-jig/index.js';
import { makeProject, startFakeUnit } from './server.js';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8080' },
    host: { type: 'string', default: '127.0.0.1' },
    hostname: { type: 'string' },
    serial: { type: 'string' },
    'reset-reply': { type: 'string' },
    'reboot-ms': { type: 'string' },
    jig: { type: 'boolean', default: false },
    seed: { type: 'string', default: '1' },
  },
});
const listen = { port: Number(values.port), host: values.host };
const jigged = values.jig ? await startJigUnit({ ...listen, seed: Number(values.seed) }) : null;
const unit = jigged?.unit ?? (await startFakeUnit(listen));
if (values.hostname) unit.state.info.hostname = values.hostname;
if (values.serial) unit.state.info.serial_number = values.serial;
const reply = values['reset-reply'];
if (reply === 'answer' || reply === 'drop' || reply === 'late')
  unit.state.factoryReset.reply = reply;
else if (reply !== undefined) throw new Error(`--reset-reply ${reply}: answer, drop or late`);
if (values['reboot-ms']) unit.state.factoryReset.rebootMs = Number(values['reboot-ms']);
unit.lifecycle.on('down', () => console.log('fake-unit rebooting'));
unit.lifecycle.on('up', () => {
  const { hostname, serial_number } = unit.state.info;
  console.log(`fake-unit back as ${hostname} ${serial_number}`);
  console.log(`fake-unit back on ${unit.address}`);
});

/** @type {Record<string, (command: any) => unknown>} */
const operations = {
  project: (c) => unit.state.addProject(makeProject(c.name, c.fields)),
  log: (c) => unit.appendLog(c.id, c.stream, c.line),
  eventClients: () => unit.eventClients,
  logStreams: (c) => unit.openLogStreams(c.id),
  ...(jigged ? jigOperations(jigged.jig, unit.state) : {}),
  firmwareUpdate: ({ seq, op, bundleVersion, ...fields }) => {
    if (bundleVersion !== undefined) unit.state.bundleVersion = String(bundleVersion);
    Object.assign(unit.state.firmwareUpdate, fields);
    return unit.state.info.firmware_version;
  },
  uploads: () =>
    unit.requestsTo('/management/update/upload').map((r) => ({
      filename: r.headers['x-bundle-filename'],
      length: r.body.length,
      sha256: createHash('sha256').update(r.body).digest('hex'),
    })),
};

createInterface({ input: process.stdin }).on('line', (text) => {
  /** @type {any} */
  let command = {};
  try {
    command = JSON.parse(text);
    const operation = operations[command.op];
    if (!operation) throw new Error(`no operation ${command.op}`);
    console.log(`DONE ${command.seq} ${JSON.stringify(operation(command) ?? null)}`);
  } catch (error) {
    console.log(`FAILED ${command.seq} ${String(error).replace(/\n/g, ' ')}`);
  }
});

console.log(`fake-unit listening on ${unit.address}`);
for (const signal of /** @type {const} */ (['SIGTERM', 'SIGINT'])) {
  process.once(signal, () => void unit.close().then(() => process.exit(0)));
}
