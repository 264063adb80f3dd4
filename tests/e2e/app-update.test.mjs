// Self-update of the whole program: a copy of a build that asks a loopback endpoint
// and trusts this build tree's test key finds the offer at start, installs the
// signed package of a program with the next version and restarts into it; an
// altered package leaves the running program and its file alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  By,
  invoke,
  logFile,
  repoRoot,
  rmSync,
  startApp,
  startWaitMs,
  waitFor,
} from './harness.mjs';

const testDir = path.join(repoRoot, 'build/tests/e2e/update-test');
const programs = {
  old: path.join(testDir, 'kx4800-interface-old'),
  new: path.join(testDir, 'kx4800-interface-new'),
};
const ready =
  existsSync(path.join(testDir, 'settings.json')) &&
  existsSync(programs.old) &&
  existsSync(programs.new);
const skip = ready
  ? false
  : 'the self-update test programs are not built (make build, with minisign installed)';
const settings = ready ? JSON.parse(readFileSync(path.join(testDir, 'settings.json'), 'utf8')) : {};

const pubDate = '2026-01-05T12:00:00Z';
const notes = '## Changes\n\n- Faster scans\n';

let work;
before(() => {
  if (!ready) return;
  work = mkdtempSync(path.join(os.tmpdir(), 'kx4800-update-'));
  writeFileSync(path.join(work, 'notes.md'), notes);
});
after(() => work && rmSync(work, { recursive: true, force: true }));

/** The package of the new program and its description, made by the maker's script. */
function makePackage(url) {
  const out = path.join(work, 'dist');
  execFileSync(
    path.join(repoRoot, 'tools/make-update-package.sh'),
    [
      '--key',
      path.join(testDir, 'test.key'),
      '--url',
      url,
      '--program',
      programs.new,
      '--version',
      settings.newVersion,
      '--notes',
      path.join(work, 'notes.md'),
      '--date',
      pubDate,
      '--out',
      out,
    ],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  return {
    description: readFileSync(path.join(out, 'latest.json')),
    package: readFileSync(path.join(out, `kx4800-interface-${settings.newVersion}-linux-x86_64`)),
  };
}

/** The update endpoint: serves `files` (path → bytes) and counts the requests per path. */
async function serveEndpoint(files) {
  const asked = {};
  const server = http.createServer((request, response) => {
    asked[request.url] = (asked[request.url] ?? 0) + 1;
    const body = files[request.url];
    if (!body) return response.writeHead(404).end();
    response.writeHead(200, { 'Content-Length': body.length }).end(body);
  });
  const { port, hostname, pathname } = new URL(settings.endpoint);
  await new Promise((resolve) => server.listen(Number(port), hostname, resolve));
  return {
    asked,
    origin: `http://${hostname}:${port}`,
    endpointPath: pathname,
    close: () => new Promise((r) => server.close(r)),
  };
}

/** The installed program in a folder of its own, as a user would have it. */
function installOld() {
  const folder = mkdtempSync(path.join(work, 'installed-'));
  const program = path.join(folder, 'kx4800-interface');
  copyFileSync(programs.old, program);
  return { folder, program };
}

/** The process whose program is `program` (also when that file was replaced since). */
function processOf(program) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`).replace(/ \(deleted\)$/, '') === program)
        return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  return undefined;
}

const dialogText = (driver) =>
  driver.executeScript(
    `return document.querySelector('[role=dialog]')?.innerText.replace(/\\s+/g, ' ').trim() ?? null`,
  );
const clickButton = async (driver, label) =>
  (
    await driver.findElement(
      By.xpath(`//div[@role='dialog']//button[normalize-space()='${label}']`),
    )
  ).click();
/** A record that the pages forwarded to the program's log, as its log file has it. */
const pageRecord = (level, text) =>
  new RegExp(
    `^\\S+ \\S+ ${level.toUpperCase().padEnd(5)} \\[webview\\] ${text.replace(/[.()[\]]/g, '\\$&')}$`,
    'm',
  );
const logText = (home) => (existsSync(logFile(home)) ? readFileSync(logFile(home), 'utf8') : '');

test(
  'finds the offer at start, installs the signed package and restarts into the new program',
  { skip },
  async () => {
    const made = makePackage(`${new URL(settings.endpoint).origin}/kx4800-interface-next`);
    const server = await serveEndpoint({
      [new URL(settings.endpoint).pathname]: made.description,
      '/kx4800-interface-next': made.package,
    });
    const { folder, program } = installOld();
    const app = await startApp({ binary: program, env: { MORVANTA_KX4800_UPDATE_CHECK: 'boot' } });
    try {
      const { driver } = app;
      const shown = await waitFor(
        driver,
        () => dialogText(driver),
        (t) => t?.includes('Install Now'),
        'the update dialog',
      );
      assert.match(
        shown,
        new RegExp(
          `^Update Available Version ${settings.newVersion} is now available \\(released January 5, 2026\\) Release Notes: Changes Faster scans Later Install Now`,
        ),
      );
      assert.match(
        logText(app.home),
        pageRecord('info', `Update available: ${settings.newVersion} from ${pubDate}`),
      );
      const pid = processOf(program);
      assert.ok(pid, 'the program runs from its installed file');
      const oldInode = statSync(program).ino;

      await clickButton(driver, 'Install Now');
      // The same process now runs the file that the update put in the program's place.
      const exeOf = () => {
        try {
          return readlinkSync(`/proc/${pid}/exe`);
        } catch {
          return 'gone';
        }
      };
      const deadline = Date.now() + startWaitMs;
      while (
        Date.now() < deadline &&
        !(statSync(program).ino !== oldInode && exeOf() === program)
      ) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.equal(exeOf(), program, 'the process restarted from the program path');
      assert.equal(statSync(`/proc/${pid}/exe`).ino, statSync(program).ino, 'it runs the new file');
      assert.deepEqual(readFileSync(program), made.package);
      assert.equal(statSync(program).mode & 0o777, statSync(programs.old).mode & 0o777);
      assert.deepEqual(
        readdirSync(folder),
        ['kx4800-interface'],
        'nothing is left beside the program',
      );

      // The new program checks again at its start and, being that version, finds nothing newer.
      const restarted = () =>
        logText(app.home).split(`Update available: ${settings.newVersion}`)[1] ?? '';
      const deadlineLog = Date.now() + startWaitMs;
      while (Date.now() < deadlineLog && !restarted().includes('No updates available')) {
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      assert.match(
        restarted(),
        pageRecord('info', 'No updates available'),
        'the restarted program reports the newer version',
      );
      assert.equal(server.asked[new URL(settings.endpoint).pathname], 2);
      assert.equal(server.asked['/kx4800-interface-next'], 1);
    } finally {
      await app.stop();
      await server.close();
    }
  },
);

test(
  'an altered package is refused with its reason and the old program keeps running',
  { skip },
  async () => {
    const made = makePackage(`${new URL(settings.endpoint).origin}/kx4800-interface-next`);
    const altered = Buffer.from(made.package);
    altered[altered.length >> 1] ^= 0x01;
    const server = await serveEndpoint({
      [new URL(settings.endpoint).pathname]: made.description,
      '/kx4800-interface-next': altered,
    });
    const { folder, program } = installOld();
    const before = readFileSync(program);
    const app = await startApp({ binary: program, env: { MORVANTA_KX4800_UPDATE_CHECK: 'boot' } });
    try {
      const { driver } = app;
      await waitFor(
        driver,
        () => dialogText(driver),
        (t) => t?.includes('Install Now'),
        'the update dialog',
      );
      const pid = processOf(program);
      await clickButton(driver, 'Install Now');
      const reason = 'Update refused: the package does not match its signature';
      const alert = await waitFor(
        driver,
        () =>
          driver.executeScript(
            `return document.querySelector('[role=dialog] [role=alert]')?.innerText.trim() ?? null`,
          ),
        (t) => t !== null,
        'the reason in the dialog',
      );
      assert.equal(alert, reason);
      assert.match(logText(app.home), pageRecord('error', reason));
      assert.equal(server.asked['/kx4800-interface-next'], 1);

      assert.equal(
        readlinkSync(`/proc/${pid}/exe`),
        program,
        'the same process runs the same file',
      );
      assert.deepEqual(readFileSync(program), before);
      assert.deepEqual(readdirSync(folder), ['kx4800-interface'], 'the refused download is gone');
      assert.deepEqual(
        await invoke(driver, 'update_check_policy'),
        { ok: 'boot' },
        'the program still answers',
      );
      assert.equal(
        await dialogText(driver).then((t) => /Later Install Now/.test(t)),
        true,
        'both buttons are back',
      );
    } finally {
      await app.stop();
      await server.close();
    }
  },
);
