// The factory reset through the real web view: an announced unit is given a new serial
// number, withdraws its announcement while it reboots, is announced again under its new
// host name, and the page and the device switcher end on the unit under its new identity.
import assert from 'node:assert/strict';
import { test } from 'node:test';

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

const wait = 60000;
const enter = '\uE007';

test(
  'a unit reset to a new serial number returns under its new name and is selected',
  { timeout: 300000 },
  async () => {
    let unit;
    let announcer;
    let app;
    try {
      unit = await startFakeUnitProcess({
        hostname: 'KX4816Q-000041',
        serial: '5829147000041',
        rebootMs: 3000,
      });
      announcer = await startAnnouncer();
      await announcer.register('KX4816Q-000041', 8080, [unitAddress]);

      app = await startApp({ env: { MORVANTA_KX4800_EXPERT: '1' } });
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), wait);
      const text = (css) => pageText(driver, css);
      const trigger = () => text('#device-switcher-trigger');
      await waitFor(driver, trigger, (t) => t === 'KX4816Q #000041', 'switcher before the reset');

      await driver.findElement(By.xpath("//header//a[normalize-space()='Factory reset']")).click();
      await driver.wait(until.urlIs(`${appOrigin}factory-reset`), wait);
      const field = await driver.wait(until.elementLocated(By.id('factory-reset-serial')), wait);
      // A scanner types the digits and Enter.
      await field.sendKeys('5829147000022', enter);

      await unit.output(/^fake-unit rebooting$/m);
      await announcer.unregister('KX4816Q-000041');
      await unit.output(/^fake-unit back as KX4816Q-000022 5829147000022$/m);
      await announcer.register('KX4816Q-000022', 8080, [unitAddress]);

      const status = () =>
        driver.executeScript(
          `return document.querySelector('[data-reset-status]')?.dataset.resetStatus;`,
        );
      await waitFor(driver, status, (s) => s === 'verified', 'reset status');
      assert.equal(
        await text('[data-reset-status]'),
        'Factory reset verified Reconnected to KX4816Q-000022 with serial 5829147000022. The device switcher has been updated to the verified device.',
      );
      assert.equal(await trigger(), 'KX4816Q #000022');

      await driver.findElement(By.id('device-switcher-trigger')).click();
      const entries = () =>
        driver.executeScript(
          `return [...document.querySelectorAll('[data-command-item]')].map((e) => e.textContent.trim());`,
        );
      await waitFor(driver, entries, (all) => all.length > 0, 'switcher entries');
      assert.deepEqual(await entries(), ['KX4816Q #000022']);
    } finally {
      await app?.stop();
      await announcer?.stop();
      await unit?.stop();
    }
  },
);
