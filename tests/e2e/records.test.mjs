// Records answered by the core reach the page with their keys in the order the
// core wrote them, whatever the web view does with values on the way.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  appOrigin,
  rmSync,
  startAnnouncer,
  startApp,
  startPowerSupplySimulator,
  startWaitMs,
  unitAddress,
  until,
} from './harness.mjs';

// Runs a list of calls in the page and answers each result as JSON text written
// there, so the order the page sees is what comes back.
function callsAsText(driver, calls) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const texts = [];
       for (const [cmd, args] of arguments[0]) {
         texts.push(JSON.stringify(await window.__KX4800_IPC__.invoke(cmd, args)));
       }
       return texts;
     })().then((texts) => done({ texts }), (e) => done({ error: String(e && e.message) }));`,
    calls,
  );
}

function serveManifest(body) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(body);
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

test(
  'discovered units, the manifest and the supply status keep their key order',
  { timeout: 180000 },
  async () => {
    const folder = mkdtempSync(path.join(os.tmpdir(), 'kx4800-e2e-ports-'));
    const port = path.join(folder, 'ttyUSB0');
    const announcer = await startAnnouncer();
    // Status bits: lock, ovp and opp set.
    const supply = await startPowerSupplySimulator(port, { 2: 0b10101 });
    // Keys deliberately out of the record's order, with one the record leaves out.
    const manifest = await serveManifest(
      '{"url":"http://127.0.0.1/b.raucb","pub_date":"2026-01-02","zeta":1,"notes":"n","version":"1.2.3"}',
    );
    let app;
    try {
      app = await startApp();
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
      await announcer.register('kx-order', 8080, [unitAddress]);
      await driver.wait(async () => {
        const { texts } = await callsAsText(driver, [['get_discovered_kx4800', {}]]);
        return texts[0] !== '[]';
      }, startWaitMs);

      const manifestCall = [
        'fetch_server_firmware_manifest',
        { url: `http://127.0.0.1:${manifest.address().port}/latest.json` },
      ];
      const answer = await callsAsText(driver, [
        ['get_discovered_kx4800', {}],
        manifestCall,
        manifestCall,
        manifestCall,
        ['connect_hm310p', { path: port }],
        ['hm310p_get_status', {}],
        ['disconnect_hm310p', {}],
      ]);
      assert.equal(answer.error, undefined);
      const [units, ...rest] = answer.texts;
      assert.equal(units, `[{"ips":["${unitAddress}"],"hostname":"kx-order","port":8080}]`);
      const expectedManifest =
        '{"version":"1.2.3","notes":"n","pub_date":"2026-01-02","url":"http://127.0.0.1/b.raucb"}';
      assert.deepEqual(rest.slice(0, 3), [expectedManifest, expectedManifest, expectedManifest]);
      assert.deepEqual(rest.slice(3), [
        'null',
        '{"lock":true,"beep":false,"ovp":true,"ocp":false,"opp":true}',
        'null',
      ]);
    } finally {
      manifest.close();
      await announcer.stop();
      await supply.stop();
      await app?.stop();
      rmSync(folder, { recursive: true, force: true });
    }
  },
);
