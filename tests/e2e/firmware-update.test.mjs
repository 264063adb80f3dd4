// Unit firmware updates through the real program: the content host's bundle streamed by the
// core to an announced unit (after a missing and a cut-off download), then a bundle file picked
// in the native file dialog; each through install, reboot, the unit's return under its
// announcement and its boot confirmation.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { startCdn, manifestPath } from './cdn.mjs';
import {
  By,
  appOrigin,
  pageText,
  startAnnouncer,
  startApp,
  startFakeUnitProcess,
  unitAddress,
  until,
  waitFor,
} from './harness.mjs';

const run = promisify(execFile);
const wait = 60000;
const name = 'KX4816Q-000041';
const bundlePath = '/dist/kx4800-server/kx4800-1.5.0.raucb';

/** Several MiB that no two offsets repeat in step with a chunk size. */
function makeBundle(size, seed) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + seed + (i >> 13)) % 251;
  return bytes;
}
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

/**
 * The open dialog is a native window the automation session cannot reach: it is answered
 * the way a user would, by typing the path into its location field.
 */
async function answerFileDialog(file) {
  // The pauses let the dialog take keys once it shows, and take in the path before Enter;
  // `type` takes the rest of its command line as text, so Enter is a command of its own.
  const chain = ['search', '--sync', '--onlyvisible', '--name', '^Open$', 'windowfocus', '--sync'];
  await run('xdotool', [...chain, 'sleep', '0.5', 'key', 'ctrl+l', 'type', '--delay', '5', file], {
    timeout: wait,
  });
  await run('xdotool', [...chain, 'sleep', '0.5', 'key', 'Return'], { timeout: wait });
}

test(
  'firmware from the content host, then from a picked file, installed through reboot and boot confirmation',
  { timeout: 400000 },
  async () => {
    const cdnBundle = makeBundle(6 * 1024 * 1024 + 12345, 1);
    const fileBundle = makeBundle(3 * 1024 * 1024 + 777, 2);
    let cdn;
    let unit;
    let announcer;
    let app;
    try {
      cdn = await startCdn({
        [manifestPath]: {
          version: '1.5.0',
          notes: 'Faster sampling',
          pub_date: '2026-12-01',
          url: `https://cdn.morvanta.com${bundlePath}`,
        },
        [bundlePath]: cdnBundle,
      });
      cdn.serve(bundlePath, 'missing');
      unit = await startFakeUnitProcess({ hostname: name, serial: '5829147000041' });
      // The unit comes back from its first reboot on another port; only its announcement says so.
      await unit.command('firmwareUpdate', {
        bundleVersion: '1.5.0',
        rebootMs: 3000,
        returnAt: { port: 8081 },
      });
      announcer = await startAnnouncer();
      await announcer.register(name, 8080, [unitAddress]);

      app = await startApp({ mounts: cdn.mounts });
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), wait);
      const text = (css) => pageText(driver, css);
      const button = (label) =>
        driver.wait(
          until.elementLocated(By.xpath(`//button[normalize-space()=${JSON.stringify(label)}]`)),
          wait,
        );
      const dialogText = () => text('[role=dialog]');
      const alertText = () => text('[role=dialog] [role=alert]');
      await waitFor(
        driver,
        () => text('#device-switcher-trigger'),
        (t) => t === 'KX4816Q #000041',
        'selected unit',
      );

      await driver.findElement(By.xpath("//header//a[normalize-space()='Settings']")).click();
      await driver.wait(until.urlIs(`${appOrigin}settings`), wait);
      await (await button('Update firmware')).click();

      // The content host has no bundle, then cuts it off half-way: each failure stays on screen
      // with the way to try again, and nothing is retried on its own.
      await waitFor(
        driver,
        alertText,
        (t) => t === `CDN returned 404 Not Found for https://cdn.morvanta.com${bundlePath}`,
        'missing bundle',
      );
      cdn.serve(bundlePath, 'cut');
      const downloadsBefore = cdn.requests.length;
      await (await button('Retry download')).click();
      await waitFor(driver, alertText, (t) => t?.startsWith('Transfer failed: '), 'cut-off bundle');
      await button('Retry download');
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.equal(
        cdn.requests.length,
        downloadsBefore + 1,
        'a failed download was fetched again on its own',
      );
      assert.deepEqual(
        await unit.command('uploads'),
        [],
        'the unit took a bundle that was cut off',
      );

      // Every percent the dialog shows during the transfer, in order.
      await driver.executeScript(`
      window.__percents = [];
      new MutationObserver(() => {
        const shown = document.querySelector('[role=dialog] [data-percent]')?.textContent;
        if (shown && window.__percents.at(-1) !== shown) window.__percents.push(shown);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
      cdn.serve(bundlePath, 'whole');
      await (await button('Retry download')).click();
      await waitFor(
        driver,
        () => text('[data-versions]'),
        (t) => t === 'Update from 1.4.0 to 1.5.0',
        'bundle version',
      );
      const percents = (await driver.executeScript('return window.__percents;')).map((p) =>
        Number.parseInt(p, 10),
      );
      assert.ok(
        percents.some((p) => p > 0 && p < 100),
        `no progress between 0 and 100 %: ${percents}`,
      );
      assert.deepEqual(
        percents,
        [...percents].sort((a, b) => a - b),
        'progress went backwards',
      );
      assert.deepEqual(await unit.command('uploads'), [
        { filename: 'kx4800-1.5.0.raucb', length: cdnBundle.length, sha256: sha256(cdnBundle) },
      ]);

      await (await button('Install')).click();
      await button('Reboot now');
      assert.match(await dialogText(), /Installation complete\. Reboot to apply the update\./);
      let mark = unit.outputLength();
      await (await button('Reboot now')).click();
      await unit.output(/^fake-unit rebooting$/m, mark);
      await announcer.unregister(name);
      await waitFor(
        driver,
        dialogText,
        (t) => t?.includes('Waiting for device to reboot...'),
        'waiting for the reboot',
      );
      await unit.output(/^fake-unit back on 192\.168\.77\.1:8081$/m, mark);
      await announcer.register(name, 8081, [unitAddress]);
      await waitFor(
        driver,
        () => text('[data-done]'),
        (t) => t === 'Successfully updated to v1.5.0',
        'update confirmed',
      );
      assert.equal(await alertText(), null);

      // Manual: the same unit, now on its new address, from a file picked in the open dialog.
      await (await button('Close')).click();
      await driver.wait(
        async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0,
        wait,
      );
      await unit.command('firmwareUpdate', { bundleVersion: '1.6.0', returnAt: {} });
      await waitFor(
        driver,
        () => text('[data-identity]'),
        (t) => t?.startsWith('Version 1.5.0'),
        'identity after the update',
      );
      const file = path.join(app.home, 'kx4800-1.6.0.raucb');
      writeFileSync(file, fileBundle);
      await (await button('Manual update')).click();
      const picked = answerFileDialog(file);
      await (await button('Upload file')).click();
      await picked;
      await waitFor(
        driver,
        dialogText,
        (t) => t?.includes('Update from 1.5.0 to 1.6.0'),
        'picked bundle version',
      );
      assert.deepEqual((await unit.command('uploads')).at(-1), {
        filename: 'kx4800-1.6.0.raucb',
        length: fileBundle.length,
        sha256: sha256(fileBundle),
      });
      await (await button('Install')).click();
      mark = unit.outputLength();
      await (await button('Reboot now')).click();
      await unit.output(/^fake-unit rebooting$/m, mark);
      await announcer.unregister(name);
      await unit.output(/^fake-unit back on 192\.168\.77\.1:8081$/m, mark);
      await announcer.register(name, 8081, [unitAddress]);
      await waitFor(
        driver,
        () => text('[data-done]'),
        (t) => t === 'Successfully updated to v1.6.0',
        'second update confirmed',
      );
    } finally {
      await app?.stop();
      await announcer?.stop();
      await unit?.stop();
      await cdn?.close();
    }
  },
);
