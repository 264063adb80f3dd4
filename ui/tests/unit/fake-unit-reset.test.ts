import { once } from 'node:events';
import { describe, expect, test, vi } from 'vitest';
import { makeProject, useFakeUnit } from '../support/fake-unit';

const fake = useFakeUnit();
const reset = (body: unknown) =>
  fetch(`${fake().url}/v0/management/factory_reset`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
const info = async () => (await fetch(`${fake().url}/v0/management/info`)).json();

describe('fake unit factory reset', () => {
  test.for([
    [{ serial_number: '5829147000022' }, 'CONFIRMATION_REQUIRED'],
    [{ confirm: 'true', serial_number: '5829147000022' }, 'CONFIRMATION_REQUIRED'],
    [{ confirm: true }, 'INVALID_SERIAL_NUMBER'],
    [{ confirm: true, serial_number: '582914700002' }, 'INVALID_SERIAL_NUMBER'],
    [{ confirm: true, serial_number: 5829147000022 }, 'INVALID_SERIAL_NUMBER'],
    ['{"confirm": tru', 'INVALID_REQUEST'],
  ] as const)('refuses %j with %s and stays as it was', async ([body, code]) => {
    const answer = await reset(body);
    expect(answer.status).toBe(400);
    expect(await answer.json()).toMatchObject({ code, path: '/management/factory_reset' });
    expect(fake().rebooting).toBe(false);
    expect(await info()).toMatchObject({ hostname: 'KX4816Q-000123' });
    expect(fake().state.lastFactoryReset).toBeNull();
  });

  test('answers, is unreachable while it reboots, and returns under its new identity', async () => {
    fake().state.addProject(makeProject('Demo'));
    // The test ends the reboot once it has seen the unit down: a worker stalled for longer
    // than a real reboot would find it back already.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const down = once(fake().lifecycle, 'down');
      const up = once(fake().lifecycle, 'up');
      const answer = await reset({ confirm: true, serial_number: '5829147000022' });
      expect(answer.status).toBe(200);
      expect(await answer.json()).toEqual({ message: 'Factory reset started' });
      await down;
      await expect(info()).rejects.toThrow();
      expect(fake().rebooting).toBe(true);
      vi.advanceTimersByTime(fake().state.factoryReset.rebootMs);
      await up;
    } finally {
      vi.useRealTimers();
    }
    expect(await info()).toMatchObject({
      hostname: 'KX4816Q-000022',
      serial_number: '5829147000022',
    });
    expect(fake().state.projects.size).toBe(0);
    expect(fake().state.lastFactoryReset).toEqual({
      confirm: true,
      serial_number: '5829147000022',
    });
  });

  test('drops the connection without an answer, yet resets', async () => {
    fake().state.factoryReset = { reply: 'drop', lateMs: 0, rebootMs: 100 };
    const up = once(fake().lifecycle, 'up');
    await expect(reset({ confirm: true, serial_number: '5829147000045' })).rejects.toThrow();
    await up;
    expect(await info()).toMatchObject({ hostname: 'KX4816Q-000045' });
  });

  test('answers late, then reboots', async () => {
    fake().state.factoryReset = { reply: 'late', lateMs: 400, rebootMs: 100 };
    const start = performance.now();
    const up = once(fake().lifecycle, 'up');
    const answer = await reset({ confirm: true, serial_number: '5829147000046' });
    expect(performance.now() - start).toBeGreaterThanOrEqual(390);
    expect(answer.status).toBe(200);
    await up;
    expect(await info()).toMatchObject({ hostname: 'KX4816Q-000046' });
  });

  test('closing the unit while it reboots keeps it down', async () => {
    fake().state.factoryReset.rebootMs = 100;
    const down = once(fake().lifecycle, 'down');
    await reset({ confirm: true, serial_number: '5829147000047' });
    await down;
    await fake().close();
    let back = false;
    fake().lifecycle.once('up', () => (back = true));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(back).toBe(false);
  });
});
