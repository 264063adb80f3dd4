// Core commands and host services called from the page through the real
// bridge: the same answers as the C++ tests, and the grants enforced.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import net from 'node:net';
import { test } from 'node:test';

import { appOrigin, invoke, logFile, makeHome, startApp, until, startWaitMs } from './harness.mjs';

function listen() {
  return new Promise((resolve) => {
    const server = net.createServer((socket) => socket.destroy());
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

async function closedPort() {
  const server = await listen();
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

test('host-service commands answer from the page as the core computes them', async () => {
  const home = makeHome({
    '.ssh/id_ed25519.pub': 'ssh-ed25519 AAAAe2e tester@bench\n',
    '.ssh/id_rsa': 'PRIVATE',
    '.ssh/known_hosts': 'hosts',
  });
  const app = await startApp({
    home,
    env: { MORVANTA_KX4800_EXPERT: '1', MORVANTA_KX4800_UPDATE_CHECK: 'NONE' },
  });
  const server = await listen();
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);

    assert.deepEqual(await invoke(driver, 'is_expert_mode'), { ok: true });
    assert.deepEqual(await invoke(driver, 'update_check_policy'), { ok: 'none' });
    assert.deepEqual(await invoke(driver, 'read_local_ssh_pubkeys'), {
      ok: ['ssh-ed25519 AAAAe2e tester@bench'],
    });
    assert.deepEqual(await invoke(driver, 'get_discovered_kx4800'), { ok: [] });
    assert.deepEqual(await invoke(driver, 'is_program_installed', { program: 'sh' }), { ok: true });
    assert.deepEqual(await invoke(driver, 'is_program_installed', { program: '/bin/sh' }), {
      ok: false,
    });
    assert.deepEqual(
      await invoke(driver, 'is_program_installed', { program: 'no-such-program-kx4800' }),
      {
        ok: false,
      },
    );

    const wait = (port, timeoutMs) =>
      invoke(driver, 'wait_for_port', { host: '127.0.0.1', port, timeoutMs, intervalMs: 2000 });
    assert.deepEqual(await wait(server.address().port, 20000), { ok: true });
    assert.deepEqual(await wait(await closedPort(), 0), { ok: false });
    assert.deepEqual(await wait(70000, 0), {
      error: 'command wait_for_port: argument "port" must be an unsigned 16-bit integer, got 70000',
    });
    assert.deepEqual(await invoke(driver, 'is_program_installed', { program: true }), {
      error: 'command is_program_installed: argument "program" must be a string, got true',
    });
    assert.deepEqual(await invoke(driver, 'Is_expert_mode'), {
      error: 'Command Is_expert_mode not found',
    });
  } finally {
    server.close();
    await app.stop();
  }
});

test('host services refuse what the grants do not allow, and forward page logs', async () => {
  const app = await startApp();
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    const refused = async (cmd, args, pattern) => {
      const answer = await invoke(driver, cmd, args);
      assert.ok(answer.error, `${cmd} ${JSON.stringify(args)} was not refused`);
      assert.match(answer.error, pattern);
    };
    await refused('host:opener.open_url', { url: 'ftp://example.com/file' }, /is not allowed/);
    await refused('host:opener.open_url', { url: 'file:///etc/passwd' }, /is not allowed/);
    await refused(
      'host:fs.write_text_file',
      { path: '/tmp/kx4800-e2e-never-picked.json', contents: '{}' },
      /not picked in a file dialog/,
    );
    assert.equal(existsSync('/tmp/kx4800-e2e-never-picked.json'), false);
    await refused(
      'host:fs.read_text_file',
      { path: '/etc/hostname' },
      /not picked in a file dialog/,
    );
    await refused('host:http.fetch', { url: 'https://example.com/' }, /only http:\/\/ URLs/);
    // Opening a file with its default application is not granted to the pages.
    await refused(
      'host:opener.open_path',
      { path: '/etc/hostname' },
      /^Command host:opener\.open_path not found$/,
    );

    assert.deepEqual(
      await invoke(driver, 'host:log.forward', {
        level: 'warn',
        message: 'hello from the page',
        target: 'page_test',
      }),
      { ok: null },
    );
    const log = readFileSync(logFile(app.home), 'utf8');
    assert.match(
      log,
      /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} WARN  \[page_test\] hello from the page$/m,
    );
    assert.match(
      log,
      /WARN  \[kx4800_shell\] Opening the URL ftp:\/\/example\.com\/file is not allowed/,
    );
  } finally {
    await app.stop();
  }
});
