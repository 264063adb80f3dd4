import { forwardInstrumentCommands } from '../../../tests/sim-jig/index.js';
import { describe, expect, test } from './harness/app';

// Pages reach units across origins: the fake unit must pass the browser's CORS checks.
describe('fake unit from a page', () => {
  test('a JSON call with the session header and the event stream both get through', async ({
    app,
    unit,
  }) => {
    unit.state.sessionToken = 't-1';
    await app.goto('/projects');
    const reply = await app.page.evaluate(async (address) => {
      const response = await fetch(`http://${address}/v0/management/calibration/state`, {
        method: 'PATCH',
        headers: { 'content-type': 'application/json', 'X-KX4800-Session': 't-1' },
        body: JSON.stringify({ enabled: false }),
      });
      return response.json();
    }, unit.address);
    expect(reply).toMatchObject({ enabled: false });
    expect(unit.preflights).toHaveLength(1);

    const event = app.page.evaluate(
      (address) =>
        new Promise((resolve) => {
          const socket = new WebSocket(`ws://${address}/v0/events`);
          socket.onmessage = (message) => resolve(JSON.parse(String(message.data)));
          socket.onopen = () =>
            fetch(`http://${address}/v0/management/datetime`, {
              method: 'POST',
              headers: { 'content-type': 'application/json' },
              body: JSON.stringify({ epoch_seconds: 5 }),
            });
        }),
      unit.address,
    );
    expect(await event).toMatchObject({
      type: 'management.datetime',
      data: { epoch_seconds: 5 },
    });
  });
});

describe('a page on the simulated jig', () => {
  test('its pin call and its instrument commands meet in one model', async ({ app, units }) => {
    const { unit, jig } = await units.startJig({ seed: 2 });
    forwardInstrumentCommands(app.host, unit.url);
    await app.goto('/projects');
    const reading = await app.page.evaluate(async (address) => {
      const ipc = window.__KX4800_IPC__;
      await fetch(`http://${address}/v0/gpio/3/config`, {
        method: 'PATCH',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ mode: 'analog', direction: 'output', value: 10 }),
      });
      await ipc.invoke('connect_relay_board', { path: '/dev/ttyACM0' });
      await ipc.invoke('connect_bk2831e', { path: '/dev/ttyUSB1' });
      await ipc.invoke('relay_board_close', { relay: 6 });
      await ipc.invoke('relay_board_close', { relay: 48 });
      const failed = await ipc.invoke('hm310p_get_status').catch((e: Error) => e.message);
      return { volts: await ipc.invoke('bk2831e_fetch'), failed };
    }, unit.address);
    expect(reading.volts).toBeCloseTo(jig.unit.dacOutput(3), 3);
    expect(reading.failed).toBe('HM310P is not connected');
  });
});
