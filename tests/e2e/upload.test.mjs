// A firmware transfer started from the page through the real bridge: the core
// streams a file from disk to a unit on loopback and reports on the page's
// progress channel, each chunk in order, then one Finished before the answer.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { appOrigin, startApp, startWaitMs, until } from './harness.mjs';
import { startFakeUnit } from '../fake-unit/server.js';

const chunk = 65536;

/**
 * Calls upload_firmware from the page with a channel of its own; resolves to what the page saw,
 * in arrival order: the channel's messages, then {answer} or {error}.
 */
function uploadFromPage(driver, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const seen = [];
     const ipc = window.__KX4800_IPC__;
     const channel = ipc.createChannel((message) => seen.push(message));
     ipc.invoke('upload_firmware', { ...arguments[0], onProgress: '__CHANNEL__:' + channel.id }).then(
       (answer) => done([...seen, { answer }]),
       (error) => done([...seen, { error: String(error && error.message) }]));`,
    args,
  );
}

test('upload_firmware from the page: progress per chunk in order, then one Finished', async () => {
  const unit = await startFakeUnit({ host: '127.0.0.1' });
  const app = await startApp();
  try {
    const { driver } = app;
    await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
    const size = 2 * chunk + 1000;
    const bundle = Buffer.alloc(size, 0);
    for (let i = 0; i < size; i++) bundle[i] = (i * 7) % 251;
    const filePath = path.join(app.home, 'kx4800-1.2.3.raucb');
    writeFileSync(filePath, bundle);
    const url = `${unit.url}/v0/management/update/upload`;
    const progress = (sent) => ({ event: 'Progress', data: { sent, total: size } });

    const seen = await uploadFromPage(driver, { filePath, url, filename: 'kx4800-1.2.3.raucb' });
    assert.deepEqual(seen, [
      progress(chunk),
      progress(2 * chunk),
      progress(size),
      { event: 'Finished' },
      { answer: null },
    ]);
    const [received] = unit.requestsTo('/management/update/upload');
    assert.equal(received.headers['x-bundle-filename'], 'kx4800-1.2.3.raucb');
    assert.equal(received.headers['content-length'], String(size));
    assert.ok(received.body.equals(bundle), 'the unit received other bytes than the file holds');

    // A unit that refuses the bundle: every chunk was still reported, but no Finished.
    unit.script('POST', '/management/update/upload', { status: 409, body: 'busy', times: 1 });
    assert.deepEqual(await uploadFromPage(driver, { filePath, url, filename: 'b.raucb' }), [
      progress(chunk),
      progress(2 * chunk),
      progress(size),
      { error: 'Server returned 409 Conflict: busy' },
    ]);

    assert.deepEqual(
      await uploadFromPage(driver, {
        filePath: path.join(app.home, 'missing.raucb'),
        url,
        filename: 'm',
      }),
      [{ error: 'Failed to open file: No such file or directory' }],
    );
  } finally {
    await app.stop();
    await unit.close();
  }
});
