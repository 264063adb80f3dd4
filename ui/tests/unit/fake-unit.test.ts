import { describe, expect, test } from 'vitest';
import { makeProject, useFakeUnit } from '../support/fake-unit';

// The fixture every page and whole-program test stands on.
const fake = useFakeUnit();
const origin = 'kx4800://localhost';

describe('fake unit', () => {
  test('answers preflights and calls for pages on the app origin', async () => {
    const preflight = await fetch(`${fake().url}/v0/management/projects/x`, {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'PATCH',
        'Access-Control-Request-Headers': 'content-type,x-kx4800-session',
      },
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers.get('access-control-allow-origin')).toBe(origin);
    expect(preflight.headers.get('access-control-allow-methods')).toContain('PATCH');
    expect(preflight.headers.get('access-control-allow-headers')).toContain('x-kx4800-session');

    const call = await fetch(`${fake().url}/v0/management/info`, { headers: { Origin: origin } });
    expect(call.headers.get('access-control-allow-origin')).toBe(origin);
    expect(fake().requests).toHaveLength(1);
  });

  test('a scripted answer counts down its times, then the unit answers again', async () => {
    fake().script('GET', '/management/info', { status: 503, body: 'busy', times: 1 });
    const statuses = [];
    for (let i = 0; i < 2; i++)
      statuses.push((await fetch(`${fake().url}/v0/management/info`)).status);
    expect(statuses).toEqual([503, 200]);
  });

  test('pushes events to the event stream and closes it on demand', async () => {
    const socket = new WebSocket(`ws://${fake().address}/v0/events`);
    await new Promise((resolve) => socket.addEventListener('open', resolve));
    const message = new Promise<string>((resolve) =>
      socket.addEventListener('message', (e) => resolve(String(e.data))),
    );
    const sent = fake().pushEvent('session.state', { active: false });
    expect(JSON.parse(await message)).toEqual(sent);
    expect(sent).toMatchObject({ type: 'session.state', data: { active: false } });

    const closed = new Promise((resolve) => socket.addEventListener('close', resolve));
    fake().closeEventSockets();
    await closed;
  });

  test('changes made through the API are announced as events', async () => {
    const socket = new WebSocket(`ws://${fake().address}/v0/events`);
    await new Promise((resolve) => socket.addEventListener('open', resolve));
    const message = new Promise<string>((resolve) =>
      socket.addEventListener('message', (e) => resolve(String(e.data))),
    );
    await fetch(`${fake().url}/v0/management/projects`, {
      method: 'POST',
      body: JSON.stringify({ name: 'Demo', template: 'nodejs' }),
    });
    expect(JSON.parse(await message)).toMatchObject({
      type: 'management.project',
      data: { change: 'state_changed', id: 'demo', state: 'created' },
    });
    socket.close();
  });

  test('streams a project log as server-sent events: the tail, new lines, then end', async () => {
    fake().state.addProject(makeProject('Demo', { id: 'demo' }));
    fake().state.addLogLines('demo', [
      { stream: 'stdout', line: 'one' },
      { stream: 'stderr', line: 'two' },
    ]);
    const response = await fetch(`${fake().url}/v0/management/projects/demo/logs/stream?tail=1`);
    expect(response.headers.get('content-type')).toBe('text/event-stream');
    await expect.poll(() => fake().requests.length).toBe(1);
    fake().appendLog('demo', 'stdout', 'three');
    fake().endLogStreams('demo');
    expect(await response.text()).toBe(
      'event: log\ndata: {"stream":"stderr","line":"two"}\n\n' +
        'event: log\ndata: {"stream":"stdout","line":"three"}\n\n' +
        'event: end\ndata: \n\n',
    );
  });

  test('refuses a stale session token', async () => {
    const open = () => fetch(`${fake().url}/v0/session/open`, { method: 'POST', body: '{}' });
    const { token } = (await (await open()).json()) as { token: string };
    await open();
    const stale = await fetch(`${fake().url}/v0/management/projects`, {
      headers: { 'X-KX4800-Session': token },
    });
    expect(stale.status).toBe(403);
    expect(await stale.json()).toMatchObject({ code: 'ACCESS_REVOKED' });
  });
});
