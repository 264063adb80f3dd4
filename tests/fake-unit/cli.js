#!/usr/bin/env node
// @ts-check
// Runs a fake unit as its own process: node tests/fake-unit/cli.js [--port N] [--host ADDR]
// Prints "fake-unit listening on <address>" once ready; ends on SIGTERM or SIGINT.
import { parseArgs } from 'node:util';
import { startFakeUnit } from './server.js';

const { values } = parseArgs({
  options: {
    port: { type: 'string', default: '8080' },
    host: { type: 'string', default: '127.0.0.1' },
    hostname: { type: 'string' },
    serial: { type: 'string' },
  },
});
const unit = await startFakeUnit({ port: Number(values.port), host: values.host });
if (values.hostname) unit.state.info.hostname = values.hostname;
if (values.serial) unit.state.info.serial_number = values.serial;
console.log(`fake-unit listening on ${unit.address}`);
for (const signal of /** @type {const} */ (['SIGTERM', 'SIGINT'])) {
  process.once(signal, () => void unit.close().then(() => process.exit(0)));
}
