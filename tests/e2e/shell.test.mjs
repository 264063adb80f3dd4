// The program as a whole: window, embedded pages, bridge, window state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  appOrigin,
  configDir,
  invoke,
  logFile,
  makeHome,
  rmSync,
  startApp,
  until,
  startWaitMs,
} from './harness.mjs';

const removeHome = (home) => rmSync(home, { recursive: true, force: true });

test('the window shows the projects page and the bridge answers', async () => {
  const app = await startApp();
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    assert.equal(await driver.getTitle(), 'KX4800 Interface');
    const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
    assert.match(windows, /"KX4800 Interface"/, 'the X window carries the title');
    // The client leader window carries the title too; the toplevel carries the icon.
    const icons = [...windows.matchAll(/(0x[0-9a-f]+) "KX4800 Interface"/g)].flatMap(
      ([, id]) =>
        execFileSync('xprop', ['-id', id, '_NET_WM_ICON'], { encoding: 'utf8' }).match(
          /Icon \(\d+ x \d+\)/g,
        ) ?? [],
    );
    assert.deepEqual(icons, ['Icon (32 x 32)'], 'one 32x32 window icon');

    assert.deepEqual(await invoke(driver, 'no_such_command'), {
      error: 'Command no_such_command not found',
    });
    assert.deepEqual(await invoke(driver, 'host:nothing'), {
      error: 'Command host:nothing not found',
    });
    assert.deepEqual(await invoke(driver, 'x', [1]), {
      error: 'Invalid arguments for command x: expected a JSON object',
    });

    // Messages that bypass the shim: not JSON objects, or without its key.
    const raw = (message) =>
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.ipc.postMessage(arguments[0]).then(
           (ok) => done({ ok }), (e) => done({ error: String(e && e.message) }));`,
        message,
      );
    assert.deepEqual(await raw(5), {
      error: 'Invalid bridge message: expected a JSON object with a command name',
    });
    assert.deepEqual(await raw('{"cmd":"get_discovered_kx4800"}'), {
      error: "Bridge call refused: only the application's own pages may call the core",
    });
    // ...and the core keeps running.
    assert.deepEqual(await invoke(driver, 'still_there'), {
      error: 'Command still_there not found',
    });

    assert.deepEqual(
      await driver.executeScript(
        `const ipc = window.__KX4800_IPC__;
         const channel = ipc.createChannel(() => {});
         channel.close();
         return [typeof ipc.invoke, typeof ipc.listen, typeof ipc.listen('e', () => {}),
                 typeof channel.id, Object.keys(ipc).sort()];`,
      ),
      ['function', 'function', 'function', 'number', ['createChannel', 'invoke', 'listen']],
    );
  } finally {
    await app.stop();
  }
});

test('pages are served from the table and navigation never leaves the scheme', async () => {
  const app = await startApp();
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    const fetched = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.all(['settings', '_app/version.json', '../../etc/passwd', 'a%2F..%2Fb', 'missing'].map((p) =>
         fetch('${appOrigin}' + p).then(async (r) => [r.status, r.headers.get('content-type'), (await r.text()).slice(0, 200)])))
         .then(done, (e) => done(String(e)));`,
    );
    const [settings, version, traversal, encoded, missing] = fetched;
    assert.equal(settings[0], 200);
    assert.match(settings[1], /^text\/html/);
    assert.match(version[1], /^application\/json/);
    const index = missing[2];
    assert.match(index, /\/projects/);
    assert.equal(traversal[2], index);
    assert.equal(encoded[2], index);

    await driver.executeScript(`location.href = 'http://127.0.0.1:9/'`);
    await driver.sleep(500);
    assert.equal(await driver.getCurrentUrl(), `${appOrigin}projects`);
  } finally {
    await app.stop();
  }
});

test('the window state is restored at start and saved at close', async () => {
  const saved = {
    main: { width: 900, height: 700, x: 10, y: 20, maximized: false, visible: true },
  };
  const home = makeHome({
    'config/com.morvanta.kx4800-interface/window-state.json': JSON.stringify(saved),
  });
  const app = await startApp({ home });
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    assert.deepEqual(
      await driver.executeScript('return [window.innerWidth, window.innerHeight]'),
      [900, 700],
    );
    await driver.executeScript('setTimeout(() => window.close(), 50)');
    const stateFile = path.join(configDir(home), 'window-state.json');
    const deadline = Date.now() + startWaitMs;
    while (Date.now() < deadline && !readFileSync(stateFile, 'utf8').includes('"decorated"')) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const state = JSON.parse(readFileSync(stateFile, 'utf8')).main;
    assert.equal(state.width, 900);
    assert.equal(state.height, 700);
    assert.equal(state.decorated, true);
    assert.equal(state.fullscreen, false);
  } finally {
    await app.stop({ keepHome: true });
  }
  assert.ok(existsSync(logFile(home)), 'the log file is written in the log folder');
  assert.match(
    readFileSync(logFile(home), 'utf8'),
    / DEBUG \[kx4800_shell\] page loaded: "kx4800:\/\/localhost\/projects/,
  );
  removeHome(home);
});

test('the window-state service names its file and restores on request', async () => {
  const app = await startApp();
  try {
    const { driver, home } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), 10000);
    const name = await invoke(driver, 'host:window_state.filename');
    assert.deepEqual(name, { ok: 'window-state.json' });
    mkdirSync(configDir(home), { recursive: true });
    writeFileSync(
      path.join(configDir(home), name.ok),
      JSON.stringify({ main: { width: 800, height: 600 } }),
    );
    assert.deepEqual(
      await invoke(driver, 'host:window_state.restore', { label: 'main', flags: 1 }),
      { ok: null },
    );
    const innerSize = () => driver.executeScript('return [window.innerWidth, window.innerHeight]');
    await driver.wait(async () => JSON.stringify(await innerSize()) === '[800,600]', 10000);
    assert.deepEqual(await invoke(driver, 'host:window_state.restore', { label: 'other' }), {
      error: 'Restoring the window state failed: there is no window other',
    });
  } finally {
    await app.stop();
  }
});

test('a corrupt window state falls back to the default geometry', async () => {
  const home = makeHome({ 'config/com.morvanta.kx4800-interface/window-state.json': '{not json' });
  const app = await startApp({ home });
  try {
    await app.driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    assert.deepEqual(
      await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'),
      [1024, 768],
    );
  } finally {
    await app.stop({ keepHome: true });
  }
  assert.match(
    readFileSync(logFile(home), 'utf8'),
    /is not a JSON object; using the default window geometry/,
  );
  removeHome(home);
});

test('the log level comes from MORVANTA_KX4800_LOG_LEVEL', async () => {
  const quiet = await startApp({ env: { MORVANTA_KX4800_LOG_LEVEL: 'off' } });
  try {
    await quiet.driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
  } finally {
    await quiet.stop({ keepHome: true });
  }
  assert.equal(
    existsSync(logFile(quiet.home)) ? readFileSync(logFile(quiet.home), 'utf8') : '',
    '',
  );

  const invalid = await startApp({ env: { MORVANTA_KX4800_LOG_LEVEL: ' info' } });
  try {
    await invalid.driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
  } finally {
    await invalid.stop({ keepHome: true });
  }
  assert.match(
    invalid.output(),
    /Invalid MORVANTA_KX4800_LOG_LEVEL value " info", falling back to "debug"\n/,
  );
  assert.match(
    readFileSync(logFile(invalid.home), 'utf8'),
    / DEBUG \[kx4800_shell\] page loaded: /,
  );
  removeHome(quiet.home);
  removeHome(invalid.home);
});

test('without --automation the program refuses to be driven', async () => {
  await assert.rejects(startApp({ automation: false }));
});
