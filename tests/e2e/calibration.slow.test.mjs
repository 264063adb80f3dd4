// A factory calibration through the real program: the Calibration page drives the simulated
// jig's fake unit (announced over multicast DNS) and its three instruments on
// pseudo-terminals in the jig's mount namespace, through the nine phases to the saved
// document, the upload and the test report; a meter pulled out mid-run ends as the page says
// it must, with the bench left safe.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  By,
  answerSaveDialog,
  appOrigin,
  invoke,
  makeHome,
  pageText,
  startAnnouncer,
  startApp,
  startSimJig,
  startWaitMs,
  unitAddress,
  until,
  waitFor,
} from './harness.mjs';

const serial = '5829147000777';
const hostname = 'KX4816Q-000777';
// A whole run on the jig takes minutes (tens of thousands of unit calls and instrument
// commands); the page's own waits are real.
const runMs = 15 * 60000;

const makeDirFor = (file) => mkdirSync(path.dirname(file), { recursive: true });
/** A file's text, empty while it does not exist. */
const textOf = (file) => {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};
const button = (label) => By.xpath(`//button[normalize-space()=${JSON.stringify(label)}]`);

/**
 * A home whose default application for PDFs only notes the file it was given in
 * `opened.txt`: the program opens the test report once it is written.
 */
function homeWithPdfViewer() {
  const home = makeHome();
  const viewer = path.join(home, 'pdf-viewer.sh');
  writeFileSync(
    viewer,
    `#!/bin/sh\necho "$1" >> ${JSON.stringify(path.join(home, 'opened.txt'))}\n`,
  );
  chmodSync(viewer, 0o755);
  const desktop = path.join(home, 'data/applications/kx4800-e2e-pdf-viewer.desktop');
  makeDirFor(desktop);
  writeFileSync(
    desktop,
    `[Desktop Entry]\nType=Application\nName=PDF viewer\nExec=${viewer} %f\nMimeType=application/pdf;\n`,
  );
  const mimeapps = path.join(home, 'config/mimeapps.list');
  makeDirFor(mimeapps);
  writeFileSync(
    mimeapps,
    '[Default Applications]\napplication/pdf=kx4800-e2e-pdf-viewer.desktop\n',
  );
  return home;
}

/** The program on the Calibration page, the jig unit selected; `before` sets up the jig. */
async function onCalibrationPage(t, before = async () => {}) {
  const jig = await startSimJig({ serial });
  t.after(() => jig.stop());
  await before(jig);
  const announcer = await startAnnouncer();
  t.after(() => announcer.stop());
  await announcer.register(hostname, 8080, [unitAddress]);
  const app = await startApp({
    home: homeWithPdfViewer(),
    mountNamespace: jig.mountNamespace,
    env: { MORVANTA_KX4800_EXPERT: '1', MORVANTA_KX4800_UPDATE_CHECK: 'NONE' },
  });
  t.after(() => app.stop());
  const { driver } = app;
  await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
  const text = (css) => pageText(driver, css);
  await waitFor(
    driver,
    () => text('#device-switcher-trigger'),
    (t) => t === 'KX4816Q #000777',
    'switcher',
  );
  await driver.findElement(By.xpath("//header//a[normalize-space()='Calibration']")).click();
  await driver.wait(until.urlIs(`${appOrigin}calibration`), startWaitMs);
  await driver.wait(until.elementLocated(button('Start Calibration')), startWaitMs);

  const phases = () =>
    driver.executeScript(
      `return [...document.querySelectorAll('[data-phase]')].map((e) => e.dataset.phase + ':' + e.dataset.status);`,
    );
  const unitGet = async (route) => (await fetch(`${jig.url}/v0${route}`)).json();
  return { jig, app, driver, text, phases, unitGet };
}

/**
 * Nothing powered or routed, no instrument held, the unit's corrections on, once the run's
 * clean-up (which goes on after the outcome is shown) has finished.
 */
async function assertBenchSafe({ jig, driver, unitGet }) {
  const snapshot = async () => {
    const bench = await jig.command('bench');
    return {
      output: bench.supply.output,
      closedRelays: bench.closedRelays,
      supply: await invoke(driver, 'hm310p_get_status'),
      meter: await invoke(driver, 'bk2831e_fetch'),
      board: await invoke(driver, 'relay_board_open', { relay: 0 }),
      corrections: (await unitGet('/management/calibration/state')).enabled,
    };
  };
  const safe = {
    output: false,
    closedRelays: [],
    supply: { error: 'HM310P is not connected' },
    meter: { error: 'BK2831E is not connected' },
    board: { error: 'relay board is not connected' },
    corrections: true,
  };
  const isSafe = (seen) => {
    try {
      assert.deepEqual(seen, safe);
      return true;
    } catch {
      return false;
    }
  };
  assert.deepEqual(
    await waitFor(driver, snapshot, isSafe, 'bench after the run', 30000).catch(snapshot),
    safe,
  );
}

/** Clicks `label`, answers the save dialog with `file` and waits for the log to say `logged`. */
async function throughSaveDialog({ driver, text }, label, file, logged) {
  await driver.findElement(button(label)).click();
  await answerSaveDialog(file);
  await waitFor(
    driver,
    () => text('[data-run-log]'),
    (t) => t?.includes(logged),
    logged,
  );
}

const allDone = (seen) => seen.length === 9 && seen.every((p) => p.endsWith(':done'));
/** The run over: every phase done, or one failed. */
const finished = (seen) => allDone(seen) || seen.some((p) => p.endsWith(':error'));

test(
  'a complete calibration: takeover, nine phases, saved document, upload and test report',
  { timeout: runMs + 180000 },
  async (t) => {
    const page = await onCalibrationPage(t, (jig) =>
      jig.command('holdSession', { label: 'bench PC' }),
    );
    const { driver, app, text, phases, unitGet } = page;

    await driver.findElement(button('Start Calibration')).click();
    await waitFor(driver, () => text('[data-takeover-text]'), Boolean, 'takeover dialog');
    assert.equal(
      await text('[data-takeover-text]'),
      'This device is currently controlled by bench PC (remote). Starting calibration takes exclusive control.',
    );
    await driver.findElement(button('Continue')).click();
    const seen = await waitFor(driver, phases, finished, 'phases', runMs);
    assert.ok(allDone(seen), `${seen}: ${await text('[data-failure-box]')}`);
    assert.equal(await text('[data-verdict]'), 'Calibration completed');

    const saved = path.join(app.home, 'calibration.json');
    await throughSaveDialog(page, 'Save Report', saved, `Report saved to ${saved}`);
    const file = readFileSync(saved, 'utf8');
    const document = JSON.parse(file);
    assert.equal(file, `${JSON.stringify(document, null, 2)}`);
    assert.deepEqual(Object.keys(document), [
      'schema_version',
      'tool_version',
      'device_id',
      'timestamp',
      'firmware_version',
      'dac',
      'adc_positive',
      'adc_negative',
      'dut_psu',
      'relays',
      'usb',
    ]);
    assert.equal(document.schema_version, 1);
    assert.equal(document.device_id, serial);
    for (const key of ['dac', 'adc_positive', 'adc_negative']) {
      assert.deepEqual(
        document[key].map((c) => c.channel),
        [...Array(32).keys()],
        key,
      );
      assert.ok(
        document[key].every((c) => c.points.length === 50),
        `${key} points`,
      );
    }
    assert.ok(
      document.dac.every((c) => c.points.every((p) => !('reading' in p))),
      'DAC readings',
    );
    assert.ok(document.adc_positive.every((c) => c.points.every((p) => 'reading' in p)));
    assert.equal(document.dut_psu.current.points.length, 50);
    const [relay0] = document.relays;
    assert.equal(relay0.calibration.points.length, 98);
    assert.ok(
      document.relays.every((r) => r.status === 'pass'),
      'relays pass',
    );
    assert.ok(
      document.usb.every((u) => u.status === 'pass'),
      'USB ports pass',
    );

    await driver.findElement(button('Upload to KX4800')).click();
    await waitFor(
      driver,
      () => unitGet('/management/calibration/state'),
      (state) => state.loaded && state.enabled,
      'calibration on the unit',
    );
    const held = await unitGet('/management/calibration');
    assert.equal(held.device_id, serial);
    assert.deepEqual(held.dac, document.dac);

    const report = path.join(app.home, 'report.pdf');
    await throughSaveDialog(page, 'Print Test Report', report, `Test report saved to ${report}`);
    assert.equal(readFileSync(report).subarray(0, 5).toString(), '%PDF-');
    await waitFor(
      driver,
      () => textOf(path.join(app.home, 'opened.txt')),
      (opened) => opened === `${report}\n`,
      'report opened',
    );
    await assertBenchSafe(page);
  },
);

test(
  'a relay contact that never closes: completed with test failures, upload disabled',
  { timeout: runMs + 180000 },
  async (t) => {
    const page = await onCalibrationPage(t, (jig) =>
      jig.command('fault', { name: 'contactStaysOpen', args: [5] }),
    );
    const { driver, text, phases } = page;
    await driver.findElement(button('Start Calibration')).click();
    const seen = await waitFor(driver, phases, finished, 'phases', runMs);
    assert.ok(allDone(seen), `${seen}: ${await text('[data-failure-box]')}`);
    assert.equal(await text('[data-verdict]'), 'Calibration completed with test failures');
    assert.match(await text('[data-row="Relays"]'), /7\/8 contacts OK$/);
    const upload = await driver.findElement(button('Upload to KX4800'));
    assert.equal(await upload.isEnabled(), false);
    assert.equal(
      await text('[data-note="upload-disabled"]'),
      'Upload disabled because relay or USB pass/fail tests failed. Fix hardware and rerun calibration.',
    );
    await assertBenchSafe(page);
  },
);

test(
  'the meter pulled out mid-run: calibration failed, bench left safe',
  { timeout: 600000 },
  async (t) => {
    const page = await onCalibrationPage(t);
    const { driver, jig, text, phases } = page;
    await driver.findElement(button('Start Calibration')).click();
    // Well inside the DAC sweep: its second channel under way.
    await waitFor(
      driver,
      () => text('[data-phase="DAC Calibration"] [data-phase-message]'),
      (message) => /^DA1: point \d+\/50/.test(message ?? ''),
      'DAC sweep of DA1',
      120000,
    );
    await jig.command('plug', { instrument: 'meter', present: false });
    await waitFor(driver, () => text('[data-failure-box]'), Boolean, 'failure box', 120000);
    assert.match(
      await text('[data-failure-box]'),
      /^Calibration failed BK2831E fetch: .*serial IO error: Input\/output error Reset$/,
    );
    assert.ok((await phases()).includes('DAC Calibration:error'));
    await assertBenchSafe(page);
  },
);
