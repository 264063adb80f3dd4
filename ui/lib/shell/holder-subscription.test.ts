import { afterEach, describe, expect, test, vi } from 'vitest';
import { DeviceClient } from '$lib/device';
import { createSessionHolderStore } from '$lib/stores/session-holder.svelte';
import { FakeUnit } from '../../tests/support/fake-unit';
import { HolderSubscription } from './holder-subscription';

/** Generous: the machine may be busy with other builds. */
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000 });

const units: FakeUnit[] = [];
async function unitHeldBy(label: string | undefined): Promise<[FakeUnit, DeviceClient]> {
  const unit = await FakeUnit.start();
  units.push(unit);
  unit.state.session = label ? { active: true, label, kind: 'remote' } : { active: false };
  return [unit, await DeviceClient.open(unit.address, { readonly: true })];
}
/** Holds the unit's answers to state reads until the returned function is called. */
function heldAnswer(unit: FakeUnit): () => void {
  let answer!: () => void;
  unit.script('GET', '/session/state', { until: new Promise<void>((r) => (answer = r)) });
  return () => answer();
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
    await eventually(() => expect(store.state).toMatchObject({ active: true, label: 'bench' }));
    expect(unit.eventClients).toBe(1);
    unit.pushEvent('session.state', { active: false });
    await eventually(() => expect(store.state).toEqual({ active: false }));

    holder.follow(undefined);
    expect(store.state).toBeUndefined();
    await eventually(() => expect(unit.eventClients).toBe(0));
    unit.pushEvent('session.state', { active: true, label: 'late' });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(store.state).toBeUndefined();
  });

  test("an earlier selection's late answer is never stored", async () => {
    const store = createSessionHolderStore();
    const holder = new HolderSubscription(store);
    const [slow, slowDevice] = await unitHeldBy('slow');
    const answer = heldAnswer(slow);
    const read = vi.spyOn(slowDevice.session, 'state');
    const [, quickDevice] = await unitHeldBy('quick');
    holder.follow(slowDevice);
    await eventually(() => expect(slow.requestsTo('/session/state')).toHaveLength(1));
    holder.follow(quickDevice);
    await eventually(() => expect(store.state?.label).toBe('quick'));
    answer();
    await read.mock.results[0]?.value;
    expect(store.state?.label).toBe('quick');
    await eventually(() => expect(slow.eventClients).toBe(0));
    holder.stop();
  });

  test('a change that arrives while the state is read is kept over the older answer', async () => {
    const store = createSessionHolderStore();
    const holder = new HolderSubscription(store);
    const [unit, device] = await unitHeldBy('before');
    const answer = heldAnswer(unit);
    const read = vi.spyOn(device.session, 'state');
    await device.events.connect(); // another page already holds the stream open
    holder.follow(device);
    unit.pushEvent('session.state', { active: true, label: 'after', kind: 'project' });
    await eventually(() => expect(store.state?.label).toBe('after'));
    await eventually(() => expect(unit.requestsTo('/session/state')).toHaveLength(1));
    answer();
    await read.mock.results[0]?.value;
    expect(store.state?.label).toBe('after');
    holder.stop();
  });

  test('a unit without sessions shows no holder and leaves a debug line', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const store = createSessionHolderStore();
    const [unit, device] = await unitHeldBy('x');
    unit.script('GET', '/session/state', { status: 404, body: 'no sessions' });
    new HolderSubscription(store).follow(device);
    await eventually(() =>
      expect(debug).toHaveBeenCalledWith(
        '[kx4800:session] holder subscription unavailable (old firmware?)',
        expect.anything(),
      ),
    );
    expect(store.state).toBeUndefined();
  });
});
