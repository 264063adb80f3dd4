// @ts-check
// One instrument on a pseudo-terminal: socat holds the master side and passes the bytes to
// and from an answerer; the slave appears under a chosen link (/dev/ttyUSB0 ...) with an
// entry in the tty class folder, as a USB serial adapter would. Unplugging closes the master
// (the program's reads fail) and removes the link and the entry.
import { spawn } from 'node:child_process';
import {
  closeSync,
  constants,
  mkdirSync,
  openSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import path from 'node:path';

/** @typedef {{ receive(bytes: Buffer): Buffer[] }} Answerer */

/**
 * @param {{
 *   link: string,
 *   ttyClass: string,
 *   answerer: Answerer,
 *   bitsPerSecond?: number,
 *   onError?: (error: unknown) => void,
 * }} options `bitsPerSecond` paces the answers at that line rate (10 bits a byte); without it
 *   they go out at once
 * @returns {Promise<{ slave: string, plugged(): boolean, unplug(): Promise<void> }>}
 */
export async function openPtyPort({ link, ttyClass, answerer, bitsPerSecond, onError }) {
  const socat = spawn('socat', ['-d', '-d', `PTY,link=${link},rawer`, 'STDIO'], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const slave = await new Promise((resolve, reject) => {
    let log = '';
    /** @type {string | undefined} */
    let name;
    const timer = setTimeout(() => reject(new Error(`socat for ${link}: ${log}`)), 10000);
    socat.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`socat for ${link} exited with ${code}: ${log}`));
    });
    socat.stderr.on('data', (chunk) => {
      log += chunk;
      name ??= /PTY is (\/dev\/pts\/\d+)/.exec(log)?.[1];
      if (name && /starting data transfer loop/.test(log)) {
        clearTimeout(timer);
        resolve(name);
      }
    });
  });
  // Held open, so the master stays readable while no program has the port open (a pty
  // whose slave was closed again fails the master's reads, and socat would end).
  const holder = openSync(slave, constants.O_RDWR | constants.O_NOCTTY | constants.O_NONBLOCK);
  const { rdev } = statSync(slave);
  const entry = path.join(ttyClass, path.basename(link));
  mkdirSync(path.join(entry, 'device'), { recursive: true });
  writeFileSync(
    path.join(entry, 'dev'),
    `${(rdev >>> 8) & 0xfff}:${(rdev & 0xff) | ((rdev >>> 12) & 0xfff00)}\n`,
  );

  let plugged = true;
  let sending = Promise.resolve();
  /** @param {Buffer} chunk */
  const send = (chunk) => {
    if (!bitsPerSecond) return void socat.stdin.write(chunk);
    const ms = (chunk.length * 10 * 1000) / bitsPerSecond;
    sending = sending.then(
      () => new Promise((resolve) => setTimeout(() => resolve(void socat.stdin.write(chunk)), ms)),
    );
  };
  socat.stdout.on('data', (/** @type {Buffer} */ bytes) => {
    if (!plugged) return;
    try {
      for (const chunk of answerer.receive(bytes)) send(chunk);
    } catch (error) {
      onError?.(error);
    }
  });
  socat.stdin.on('error', () => {}); // gone with an unplug

  return {
    slave,
    plugged: () => plugged,
    async unplug() {
      if (!plugged) return;
      plugged = false;
      rmSync(entry, { recursive: true, force: true });
      rmSync(link, { force: true });
      await new Promise((resolve) => {
        if (socat.exitCode !== null || socat.signalCode !== null) return resolve(undefined);
        socat.once('exit', resolve);
        socat.kill('SIGTERM');
      });
      closeSync(holder);
    },
  };
}
