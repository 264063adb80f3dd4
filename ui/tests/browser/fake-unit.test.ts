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
