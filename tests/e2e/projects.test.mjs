// A unit announced over multicast DNS, seen and worked with on the projects page through
// the real web view: cross-origin calls from the page scheme to the unit over http, its
// event WebSocket, its log stream, and copying the logs to the clipboard.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';

import {
  By,
  appOrigin,
  startAnnouncer,
  startApp,
  startFakeUnitProcess,
  until,
  waitFor,
} from './harness.mjs';

const wait = 60000;
const serial = '5829147424242';
const label = 'KX4816Q #424242';

/** The X clipboard's text, or undefined while nothing (or no text) is on it. */
const clipboardText = () =>
  new Promise((resolve) =>
    execFile('xclip', ['-o', '-selection', 'clipboard'], { timeout: 10000 }, (error, stdout) =>
      resolve(error ? undefined : stdout),
    ),
  );

const rowOf = (name) => `//tbody/tr[.//*[normalize-space()=${JSON.stringify(name)}]]`;
const rowButton = (name, action) =>
  By.xpath(`${rowOf(name)}//button[.//*[normalize-space()=${JSON.stringify(action)}]]`);
const dialogButton = (action) =>
  By.xpath(`//*[@role='dialog']//button[normalize-space()=${JSON.stringify(action)}]`);

test(
  'an announced unit: its projects listed, run from the row, logs streamed and copied',
  { timeout: 300000 },
  async () => {
    let unit;
    let announcer;
    let app;
    try {
      unit = await startFakeUnitProcess({ port: 8080, hostname: 'KX4816Q-424242', serial });
      await unit.command('project', { name: 'Alpha', fields: { is_default: true } });
      await unit.command('project', { name: 'Beta' });
      await unit.command('log', { id: 'alpha', stream: 'stdout', line: 'alpha booted' });
      announcer = await startAnnouncer();
      await announcer.register('KX4816Q-424242', 8080, ['192.168.77.1']);

      app = await startApp();
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), wait);
      // textContent, not getText(): the latter depends on WebKit's idea of what is visible.
      const text = (xpath) =>
        driver.executeScript(
          `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
           .singleNodeValue?.textContent.trim();`,
          xpath,
        );

      // Discovery selects the only unit; the page then lists its projects.
      await waitFor(
        driver,
        () => text("//*[@id='device-switcher-trigger']"),
        (t) => t?.includes(label),
        'switcher',
      );
      const status = (name) => text(`${rowOf(name)}//*[@data-project-status]`);
      await waitFor(
        driver,
        () => status('Alpha'),
        (s) => s === 'Idle',
        'Alpha status',
      );
      assert.equal(await status('Beta'), 'Idle');

      // Only the unit's event says the project runs: the page must be listening before the click.
      await waitFor(
        driver,
        () => unit.command('eventClients'),
        (n) => n > 0,
        'event stream clients',
      );
      await driver.findElement(rowButton('Alpha', 'Run (normal)')).click();
      await waitFor(
        driver,
        () => status('Alpha'),
        (s) => s === 'Running',
        'Alpha status after run',
      );
      assert.equal(await status('Beta'), 'Idle');

      // The logs dialog shows what the unit had and what it streams while open.
      await driver.findElement(rowButton('Alpha', 'View logs')).click();
      const logText = () => text("//*[@id='project-logs']");
      await waitFor(driver, logText, (t) => t?.includes('alpha booted'), 'logs');
      await waitFor(
        driver,
        () => unit.command('logStreams', { id: 'alpha' }),
        (n) => n > 0,
        'open log streams',
      );
      await unit.command('log', { id: 'alpha', stream: 'stderr', line: 'alpha warned' });
      await waitFor(driver, logText, (t) => t?.includes('alpha warned'), 'streamed line');

      const context = await driver.executeScript(
        'return { secure: window.isSecureContext, clipboard: typeof navigator.clipboard?.writeText };',
      );
      // The page scheme counts as secure, so WebKit offers the Clipboard API.
      assert.deepEqual(context, { secure: true, clipboard: 'function' });
      await driver.findElement(dialogButton('Copy')).click();
      const toasts = () =>
        driver.executeScript(
          `return [...document.querySelectorAll('[data-sonner-toast] [data-title]')].map((t) => t.textContent.trim());`,
        );
      const shown = await waitFor(driver, toasts, (all) => all.length > 0, 'a toast after Copy');
      assert.deepEqual(shown, ['Logs copied to clipboard']);
      await waitFor(driver, clipboardText, (t) => t === 'alpha booted\nalpha warned', 'clipboard');
    } finally {
      await app?.stop();
      await announcer?.stop();
      await unit?.stop();
    }
  },
);
