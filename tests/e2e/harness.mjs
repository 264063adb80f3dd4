// Whole-program harness: starts the real kx4800-interface under WebKitWebDriver
// with a clean XDG home and returns a selenium driver on its one web view.
// Runs inside the network namespace and X server that run.sh sets up.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
export { rmSync };
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const appBinary =
  process.env.KX4800_APP ?? path.join(repoRoot, 'build/app/kx4800-interface');
export const appOrigin = 'kx4800://localhost/';

/** Waits up to `ms` for `read` to give a value that `accept` takes; returns it. */
export async function waitFor(driver, read, accept, what, ms = 60000) {
  let last;
  try {
    await driver.wait(async () => accept((last = await read())), ms);
  } catch (error) {
    error.message = `${what}: last seen ${JSON.stringify(last)}\n${error.message}`;
    throw error;
  }
  return last;
}
/** The text of the first element matching `css`, blanks collapsed; null when there is none. */
export const pageText = (driver, css) =>
  driver.executeScript(
    `return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null;`,
    css,
  );

/** How long a start (program, first page, peers) may take on a loaded machine. */
export const startWaitMs = 60000;

// selenium-webdriver lives with the page project's dependencies.
const require = createRequire(path.join(repoRoot, 'ui/package.json'));
export const { Builder, until, By } = require('selenium-webdriver');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child, timeoutMs = startWaitMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

/** A fresh XDG home; `files` maps paths relative to it to their contents. */
export function makeHome(files = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'kx4800-e2e-'));
  for (const [relative, content] of Object.entries(files)) {
    const file = path.join(home, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
  return home;
}

export const configDir = (home) => path.join(home, 'config/com.morvanta.kx4800-interface');
export const logFile = (home) =>
  path.join(home, 'data/com.morvanta.kx4800-interface/logs/kx4800-interface.log');

/**
 * Starts the program. Options: `home` (from makeHome; a new one by default),
 * `args` (extra program arguments), `env` (extra environment), `mountNamespace` (a
 * /proc/<pid>/ns/mnt path to run it in, such as a simulated jig's), `binary` (another
 * program file than the build's), `mounts` (system files mapped to files that the
 * program sees in their place, in a mount namespace of its own).
 * Returns { driver, home, output(), stop() }; stop() ends the session and
 * removes the home unless `keepHome` is set.
 */
export async function startApp({
  home,
  args = [],
  env = {},
  automation = true,
  mountNamespace,
  binary = appBinary,
  mounts = {},
} = {}) {
  const ownHome = home === undefined;
  home ??= makeHome();
  const port = await freePort();
  let output = '';
  const driverCommand = ['WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'];
  // The program sees the files of that namespace (the simulated jig's /dev); nsenter
  // execs, so the child is still the driver itself.
  if (mountNamespace)
    driverCommand.unshift('nsenter', `--mount=${mountNamespace}`, `--wd=${process.cwd()}`, '--');
  // sh -c 'mount --bind "$1" "$2"; shift 2; … exec "$@"' with the pairs, then the driver.
  const binds = Object.entries(mounts);
  if (binds.length > 0)
    driverCommand.unshift(
      'unshare',
      '--mount',
      '--propagation',
      'private',
      'sh',
      '-ec',
      `${'mount --bind "$1" "$2"; shift 2; '.repeat(binds.length)}exec "$@"`,
      'sh',
      ...binds.flatMap(([system, replacement]) => [replacement, system]),
    );
  const [driverProgram, ...driverArgs] = driverCommand;
  const child = spawn(driverProgram, driverArgs, {
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: path.join(home, 'runtime'),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    // Its own process group, so stopping it also ends a program it started.
    detached: true,
  });
  mkdirSync(path.join(home, 'runtime'), { recursive: true, mode: 0o700 });
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const stopDriverProcess = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', resolve);
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        child.kill('SIGTERM');
      }
    });

  let driver;
  try {
    await waitForPort(port, child);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'kx4800-interface',
        'webkitgtk:browserOptions': {
          binary,
          args: [...(automation ? ['--automation'] : []), ...args],
        },
      })
      .build();
  } catch (error) {
    await stopDriverProcess();
    if (ownHome) rmSync(home, { recursive: true, force: true });
    error.message += `\n--- driver and program output ---\n${output}`;
    throw error;
  }

  return {
    driver,
    home,
    output: () => output,
    async stop({ keepHome = false } = {}) {
      try {
        await driver.quit();
      } catch {
        // the program may already be gone
      }
      await stopDriverProcess();
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Runs window.__KX4800_IPC__.invoke in the page; resolves to {ok} or {error}. */
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__KX4800_IPC__.invoke(arguments[0], arguments[1]).then(
       (ok) => done({ ok }), (e) => done({ error: String(e && e.message) }));`,
    cmd,
    args,
  );
}

/**
 * Collects a child's standard output; waitFor(pattern) resolves to the first match
 * (with one listener for the child's whole life, output that arrives between two
 * waits is not dropped).
 */
function watchOutput(child, name) {
  let lines = '';
  const waiters = new Set();
  child.stdout.on('data', (chunk) => {
    lines += chunk;
    for (const check of waiters) check();
  });
  // `from`: where in the output to look, so an earlier answer never stands for a later one.
  const waitFor = (pattern, from = 0, timeoutMs = startWaitMs) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const match = pattern.exec(lines.slice(from));
        if (match) {
          clearTimeout(timer);
          waiters.delete(check);
          resolve(match);
        }
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`${name}: no ${pattern} in:\n${lines.slice(from)}`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });
  return { waitFor, length: () => lines.length };
}

/**
 * One JSON command a line to a child's standard input, each answered on its output by
 * "DONE <seq> <json>" or "FAILED <seq> <message>"; resolves to the answer.
 */
function jsonCommands(child, waitFor, name) {
  let seq = 0;
  return async (op, fields = {}) => {
    const id = ++seq;
    child.stdin.write(`${JSON.stringify({ seq: id, op, ...fields })}\n`);
    const [, outcome, answer] = await waitFor(new RegExp(`^(DONE|FAILED) ${id} (.*)$`, 'm'));
    if (outcome === 'FAILED') throw new Error(`${name} ${op}: ${answer}`);
    return JSON.parse(answer);
  };
}

function unitNamespace() {
  const unitNs = process.env.KX4800_E2E_UNIT_NS;
  if (!unitNs)
    throw new Error('KX4800_E2E_UNIT_NS is not set: run the tests through tests/e2e/run.sh');
  return unitNs;
}

/** Ends a child with its standard input, then with SIGTERM if it lingers. */
function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.stdin.end();
    setTimeout(() => child.kill('SIGTERM'), 3000).unref();
  });
}

/**
 * Starts a multicast DNS announcer in the unit namespace (tests/mdns/announcer.py).
 * Returns { register(name, port, addresses), unregister(name), stop() }.
 */
export async function startAnnouncer() {
  const child = spawn(
    'ip',
    [
      'netns',
      'exec',
      unitNamespace(),
      '/usr/bin/python3',
      path.join(repoRoot, 'tests/mdns/announcer.py'),
    ],
    {
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  const { waitFor, length } = watchOutput(child, 'announcer');
  await waitFor(/^READY$/m);
  const send = async (command) => {
    const from = length();
    child.stdin.write(`${JSON.stringify(command)}\n`);
    await waitFor(new RegExp(`^DONE ${command.op} ${command.name}\\n`, 'm'), from);
  };
  return {
    register: (name, port, addresses) => send({ op: 'register', name, port, addresses }),
    unregister: (name) => send({ op: 'unregister', name }),
    stop: () => stopChild(child),
  };
}

/** The address of the unit side of the veth pair (tests/mdns/netns.sh). */
export const unitAddress = '192.168.77.1';

/**
 * Starts a fake unit process (tests/fake-unit/cli.js) in the unit namespace on
 * unitAddress:port; `resetReply` and `rebootMs` set how it takes a factory reset.
 * Returns { url, command(op, fields), output(pattern, from), outputLength(), stop() };
 * command() resolves to the operation's JSON answer, output() to the first line matching
 * after `from` (an earlier outputLength(), 0 by default).
 */
export async function startFakeUnitProcess({
  port = 8080,
  hostname,
  serial,
  resetReply,
  rebootMs,
} = {}) {
  const args = [
    path.join(repoRoot, 'tests/fake-unit/cli.js'),
    '--host',
    unitAddress,
    '--port',
    String(port),
  ];
  if (hostname) args.push('--hostname', hostname);
  if (serial) args.push('--serial', serial);
  if (resetReply) args.push('--reset-reply', resetReply);
  if (rebootMs !== undefined) args.push('--reboot-ms', String(rebootMs));
  const child = spawn('ip', ['netns', 'exec', unitNamespace(), process.execPath, ...args], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const { waitFor, length } = watchOutput(child, 'fake unit');
  try {
    await waitFor(/^fake-unit listening on (\S+)$/m);
  } catch (error) {
    await stopChild(child);
    throw error;
  }
  return {
    url: `http://${unitAddress}:${port}`,
    command: jsonCommands(child, waitFor, 'fake unit'),
    output: (pattern, from = 0) => waitFor(pattern, from),
    outputLength: length,
    stop: () => stopChild(child),
  };
}

export const powerSupplySimulatorBinary = path.join(
  repoRoot,
  'build/tests/instruments/kx4800_power_supply_simulator',
);

/**
 * Starts the power supply simulator on a pseudo-terminal linked as `link`;
 * `registers` maps register addresses to values. Returns { stop() }.
 */
export async function startPowerSupplySimulator(link, registers = {}) {
  const settings = Object.entries(registers).map(([address, value]) => `${address}=${value}`);
  const child = spawn(powerSupplySimulatorBinary, [link, ...settings], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const { waitFor } = watchOutput(child, 'power supply simulator');
  try {
    await waitFor(/^READY /m);
  } catch (error) {
    await stopChild(child);
    throw error;
  }
  return { stop: () => stopChild(child) };
}

/**
 * Starts the simulated jig (tests/sim-jig/cli.js) in the unit namespace on unitAddress:port,
 * in a mount namespace of its own where its instruments are /dev/ttyACM0 (relay board),
 * /dev/ttyUSB0 (supply) and /dev/ttyUSB1 (meter). Pass `mountNamespace` to startApp so that
 * the program sees them. Returns { url, mountNamespace, command(op, fields), stop() }.
 */
export async function startSimJig({ port = 8080, serial, lineRates = false } = {}) {
  const args = [
    path.join(repoRoot, 'tests/sim-jig/bench-namespace.sh'),
    process.execPath,
    path.join(repoRoot, 'tests/sim-jig/cli.js'),
    '--host',
    unitAddress,
    '--port',
    String(port),
  ];
  if (serial) args.push('--serial', serial);
  if (lineRates) args.push('--line-rates');
  // The instruments must answer within the drivers' line deadlines (200 ms for the relay
  // board) as hardware does; ahead of the rest of a loaded machine, the jig does.
  const child = spawn('ip', ['netns', 'exec', unitNamespace(), 'nice', '-n', '-10', ...args], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const { waitFor } = watchOutput(child, 'sim-jig');
  const exited = new Promise((_, reject) =>
    child.once('exit', (code) =>
      reject(new Error(`sim-jig exited with ${code} before it was ready`)),
    ),
  );
  exited.catch(() => {});
  let pid;
  try {
    [, pid] = await Promise.race([waitFor(/^sim-jig ready (\d+) /m), exited]);
  } catch (error) {
    await stopChild(child);
    throw error;
  }
  return {
    url: `http://${unitAddress}:${port}`,
    mountNamespace: `/proc/${pid}/ns/mnt`,
    command: jsonCommands(child, waitFor, 'sim-jig'),
    stop: () => stopChild(child),
  };
}

const xdotool = (...args) =>
  new Promise((resolve, reject) =>
    execFile('xdotool', args, { timeout: 30000 }, (error, stdout) =>
      error ? reject(error) : resolve(stdout.trim()),
    ),
  );

/**
 * Answers the program's native save dialog (titled `title`) with `file`, as a user typing the
 * whole path into its name field and pressing Enter would. Waits for the dialog to appear.
 */
export async function answerSaveDialog(file, title = 'Save') {
  const [window] = (
    await xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`)
  ).split('\n');
  await xdotool('windowfocus', '--sync', window);
  await xdotool('key', '--clearmodifiers', 'ctrl+a');
  await xdotool('type', '--delay', '2', file);
  await xdotool('key', 'Return');
}
