// Core -> page events: discovery tells the pages when the unit list may have changed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { appOrigin, startAnnouncer, startApp, until, startWaitMs } from './harness.mjs';

test(
  'an announced unit reaches the page as kx4800-devices-updated with a null payload',
  { timeout: 180000 },
  async () => {
    const announcer = await startAnnouncer();
    let app;
    try {
      app = await startApp();
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
      await driver.executeScript(
        `window.__seen = [];
       window.__stop = window.__KX4800_IPC__.listen('kx4800-devices-updated', (p) => window.__seen.push(p));
       window.__KX4800_IPC__.listen('kx4800-devices-updated', () => { throw new Error('a bad listener'); });`,
      );
      await announcer.register('kx-e2e', 8080, ['192.168.77.1']);
      await driver.wait(
        async () => (await driver.executeScript('return window.__seen.length')) > 0,
        startWaitMs,
      );
      const seen = await driver.executeScript('return window.__seen');
      assert.ok(
        seen.every((payload) => payload === null),
        JSON.stringify(seen),
      );

      // After unlistening, later events no longer reach the handler.
      const before = await driver.executeScript('window.__stop(); return window.__seen.length');
      await announcer.unregister('kx-e2e');
      await driver.sleep(1000);
      assert.equal(await driver.executeScript('return window.__seen.length'), before);
    } finally {
      await announcer.stop();
      await app?.stop();
    }
  },
);
