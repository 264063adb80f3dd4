// The real program finds the simulated jig's three instruments on their pseudo-terminals,
// seen as /dev/ttyACM0, /dev/ttyUSB0 and /dev/ttyUSB1 in the jig's mount namespace, and
// drives them through the bridge; readings come from the jig's one model.
import assert from 'node:assert/strict';
import { lstatSync, readlinkSync } from 'node:fs';
import { test } from 'node:test';

import { appOrigin, invoke, startApp, startSimJig, startWaitMs, until } from './harness.mjs';

/** Whether the machine's own /dev has `name` as a link to a pseudo-terminal. */
function linkedToPty(name) {
  try {
    return lstatSync(name).isSymbolicLink() && readlinkSync(name).startsWith('/dev/pts/');
  } catch {
    return false;
  }
}

test(
  'the program lists, connects and drives the jig instruments',
  { timeout: 180000 },
  async () => {
    const jig = await startSimJig();
    let app;
    try {
      app = await startApp({ mountNamespace: jig.mountNamespace });
      const { driver } = app;
      await driver.wait(until.urlIs(`${appOrigin}projects`), startWaitMs);
      const call = (cmd, args) => invoke(driver, cmd, args);

      assert.deepEqual(await call('list_serial_ports', { prefix: '' }), {
        ok: ['/dev/ttyACM0', '/dev/ttyUSB0', '/dev/ttyUSB1'],
      });
      assert.deepEqual(await call('list_serial_ports', { prefix: '/dev/ttyUSB' }), {
        ok: ['/dev/ttyUSB0', '/dev/ttyUSB1'],
      });
      // Nothing of it outside the namespace.
      for (const name of ['/dev/ttyACM0', '/dev/ttyUSB0', '/dev/ttyUSB1'])
        assert.equal(linkedToPty(name), false, `${name} is on the machine's /dev`);

      // Each instrument only on its own port: the supply does not answer on the meter's line.
      assert.match(
        (await call('connect_hm310p', { path: '/dev/ttyUSB1' })).error,
        /^connect HM310P: /,
      );
      for (const [cmd, path] of [
        ['connect_relay_board', '/dev/ttyACM0'],
        ['connect_hm310p', '/dev/ttyUSB0'],
        ['connect_bk2831e', '/dev/ttyUSB1'],
      ])
        assert.deepEqual(await call(cmd, { path }), { ok: null }, cmd);

      // The supply through channel 0 to the meter: relay 49 connects its positive output,
      // DA0 (relay 0) the channel, relay 48 the meter's voltage input.
      for (const relay of [49, 0, 48])
        assert.deepEqual(await call('relay_board_close', { relay }), { ok: null });
      assert.deepEqual(await call('hm310p_set_current', { amps: 0.1 }), { ok: null });
      assert.deepEqual(await call('hm310p_set_voltage', { volts: 5 }), { ok: null });
      assert.deepEqual(await call('hm310p_set_output', { on: true }), { ok: null });
      assert.deepEqual(await call('bk2831e_set_function', { function: 'VOLT:DC' }), { ok: null });
      const { ok: volts } = await call('bk2831e_fetch');
      assert.ok(Math.abs(volts - 5) < 0.1, `meter read ${volts} V`);
      assert.deepEqual(await call('hm310p_get_status'), {
        ok: { lock: false, beep: false, ovp: false, ocp: false, opp: false },
      });
      const bench = await jig.command('bench');
      assert.deepEqual(bench.closedRelays, [0, 48, 49]);
      assert.deepEqual(
        [bench.supply.output, bench.supply.setVolts, bench.supply.setAmps],
        [true, 5, 0.1],
      );
      assert.equal(bench.meter.function, 'VOLT:DC');
      assert.deepEqual(await call('relay_board_open_all'), { ok: null });
      assert.deepEqual((await jig.command('bench')).closedRelays, []);

      // The meter's cable pulled: its port is gone and the connected client fails.
      await jig.command('plug', { instrument: 'meter', present: false });
      assert.deepEqual(await call('list_serial_ports', { prefix: '/dev/ttyUSB' }), {
        ok: ['/dev/ttyUSB0'],
      });
      assert.match((await call('bk2831e_fetch')).error, /^BK2831E fetch: /);
      assert.equal(
        (await call('connect_bk2831e', { path: '/dev/ttyUSB1' })).error,
        'connect BK2831E: serial IO error: No such file or directory',
      );
      assert.deepEqual(await call('hm310p_set_output', { on: false }), { ok: null });
    } finally {
      await app?.stop();
      await jig.stop();
    }
  },
);
