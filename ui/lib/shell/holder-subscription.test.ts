import { afterEach, describe, expect, test, vi } from 'vitest';
import { DeviceClient } from '$lib/device';
import { createSessionHolderStore } from '$lib/stores/session-holder.svelte';
import { FakeUnit } from '../../tests/support/fake-unit';
import { HolderSubscription } from './holder-subscription';

const units: FakeUnit[] = [];
async function unitHeldBy(label: string | undefined): Promise<[FakeUnit, DeviceClient]> {
  const unit = await FakeUnit.start();
  units.push(unit);
  unit.state.session = label ? { active: true, label, kind: 'remote' } : { active: false };
  return [unit, await DeviceClient.open(unit.address, { readonly: true })];
}
afterEach(async () => {
  vi.restoreAllMocks();
  await Promise.all(units.splice(0).map((u) => u.close()));
});

describe('holder subscription', () => {
  test('stores the state, follows events, and closes the stream on a new selection', async () => {
    const store = createSessionHolderStore();
    const holder = new HolderSubscription(store);
    const [unit, device] = await unitHeldBy('bench');
    holder.follow(device);
    await vi.waitFor(() => expect(unit.eventClients).toBe(1));
    expect(store.state).toMatchObject({ active: true, label: 'bench' });
    unit.pushEvent('session.state', { active: false });
    await vi.waitFor(() => expect(store.state).toEqual({ active: false }));

    holder.follow(undefined);
    expect(store.state).toBeUndefined();
    await vi.waitFor(() => expect(unit.eventClients).toBe(0));
    unit.pushEvent('session.state', { active: true, label: 'late' });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(store.state).toBeUndefined();
  });

  test("an earlier selection's late answer is never stored", async () => {
    const store = createSessionHolderStore();
    const holder = new HolderSubscription(store);
    const [slow, slowDevice] = await unitHeldBy('slow');
    slow.script('GET', '/session/state', { delayMs: 200 });
    const [, quickDevice] = await unitHeldBy('quick');
    holder.follow(slowDevice);
    holder.follow(quickDevice);
    await vi.waitFor(() => expect(store.state?.label).toBe('quick'));
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(store.state?.label).toBe('quick');
    expect(slow.eventClients).toBe(0);
    holder.stop();
  });

  test('a change that arrives while the state is read is kept over the older answer', async () => {
    const store = createSessionHolderStore();
    const holder = new HolderSubscription(store);
    const [unit, device] = await unitHeldBy('before');
    unit.script('GET', '/session/state', { delayMs: 300 });
    await device.events.connect(); // another page already holds the stream open
    holder.follow(device);
    unit.pushEvent('session.state', { active: true, label: 'after', kind: 'project' });
    await vi.waitFor(() => expect(store.state?.label).toBe('after'));
    await vi.waitFor(() => expect(unit.requestsTo('/session/state')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(store.state?.label).toBe('after');
    holder.stop();
  });

  test('a unit without sessions shows no holder and leaves a debug line', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const store = createSessionHolderStore();
    const [unit, device] = await unitHeldBy('x');
    unit.script('GET', '/session/state', { status: 404, body: 'no sessions' });
    new HolderSubscription(store).follow(device);
    await vi.waitFor(() =>
      expect(debug).toHaveBeenCalledWith(
        '[kx4800:session] holder subscription unavailable (old firmware?)',
        expect.anything(),
      ),
    );
    expect(store.state).toBeUndefined();
  });
});
