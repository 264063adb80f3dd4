import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient, DeviceEvent, Project, ProjectChange } from '$lib/device';
import { makeProject } from '../support/fake-unit';
import { deviceStore } from '$lib/stores/devices.svelte';
import {
  projectsStore,
  refreshProjects,
  subscribeProjectEvents,
  workOnUnit,
} from '../../routes/projects/projects-store.svelte';

/** A handle whose reads the test answers by hand and whose event stream it drives. */
function fakeHandle(firmware = '0.2.4') {
  const listeners = new Set<(event: DeviceEvent) => void>();
  const pending: Array<{
    id: string;
    resolve: (p: Project) => void;
    reject: (e: unknown) => void;
  }> = [];
  const handle = {
    host: '127.0.0.1:8080',
    info: { firmware_version: firmware },
    management: {
      getProjects: vi.fn<() => Promise<Project[]>>(async () => []),
      getProject: vi.fn(
        (id: string) =>
          new Promise<Project>((resolve, reject) => pending.push({ id, resolve, reject })),
      ),
    },
    events: {
      on: vi.fn((type: string, callback: (event: DeviceEvent) => void) => {
        expect(type).toBe('management.project');
        listeners.add(callback);
        return () => listeners.delete(callback);
      }),
      connect: vi.fn(async () => {}),
    },
  };
  return {
    handle,
    client: handle as unknown as DeviceClient,
    emit: (data: ProjectChange) =>
      listeners.forEach((l) => l({ type: 'management.project', ts: 0, data })),
    pending,
    listenerCount: () => listeners.size,
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const states = () => projectsStore.projects.map((p) => `${p.name}:${p.state}`);

let logs: unknown[][];
beforeEach(() => {
  projectsStore.projects = [];
  projectsStore.loading = false;
  projectsStore.error = undefined;
  deviceStore.selected = undefined;
  logs = [];
  for (const level of ['log', 'warn'] as const) {
    vi.spyOn(console, level).mockImplementation((...args) => void logs.push(args));
  }
});
afterEach(() => vi.restoreAllMocks());

describe('refreshProjects', () => {
  test('reads the list, logs the count and clears the error; loading only while it runs', async () => {
    const unit = fakeHandle();
    deviceStore.selected = unit.client;
    projectsStore.error = 'old';
    const list = [makeProject('A'), makeProject('B')];
    let answer!: (p: Project[]) => void;
    unit.handle.management.getProjects.mockReturnValue(new Promise((r) => (answer = r)));
    const done = refreshProjects();
    expect(projectsStore.loading).toBe(true);
    answer(list);
    await done;
    expect(projectsStore).toMatchObject({ projects: list, loading: false, error: undefined });
    expect(logs).toContainEqual(['[kx4800:projects]', 'refreshed', 2, 'project(s)']);
  });

  test.each([
    ['an error object', new Error('connection refused'), 'connection refused'],
    ['a text', 'core said no', 'core said no'],
  ])('a failure with %s keeps the old list and sets the message alone', async (_, thrown, text) => {
    const unit = fakeHandle();
    deviceStore.selected = unit.client;
    projectsStore.projects = [makeProject('Old')];
    unit.handle.management.getProjects.mockRejectedValue(thrown);
    await refreshProjects();
    expect(projectsStore.error).toBe(text);
    expect(projectsStore.loading).toBe(false);
    expect(states()).toEqual(['Old:idle']);
    expect(logs).toContainEqual(['[kx4800:projects]', 'refresh failed', thrown]);
  });

  test('does nothing without a selected unit', async () => {
    await refreshProjects();
    expect(projectsStore.loading).toBe(false);
  });
});

describe('subscribeProjectEvents', () => {
  async function subscribed(...names: string[]) {
    const unit = fakeHandle();
    // Events count only for the selected unit.
    deviceStore.selected = unit.client;
    projectsStore.projects = names.map((name) => makeProject(name));
    const off = await subscribeProjectEvents(unit.client);
    return {
      ...unit,
      off,
      id: (name: string) => projectsStore.projects.find((p) => p.name === name)!.id,
    };
  }

  test('connects after subscribing and logs it; a failed connect is only logged', async () => {
    const good = await subscribed();
    expect(good.handle.events.on).toHaveBeenCalledBefore(good.handle.events.connect);
    expect(logs).toContainEqual(['[kx4800:projects]', 'events connected']);

    const bad = fakeHandle();
    const failure = new Error('refused');
    bad.handle.events.connect.mockRejectedValue(failure);
    const off = await subscribeProjectEvents(bad.client);
    expect(logs).toContainEqual([
      '[kx4800:projects]',
      'events connect failed (old firmware?)',
      failure,
    ]);
    expect(bad.handle.events.connect).toHaveBeenCalledTimes(1);
    off();
    expect(bad.listenerCount()).toBe(0);
  });

  test('renamed, default_changed, stopped, error and removed change only their project, each in a new list', async () => {
    const unit = await subscribed('A', 'B');
    const a = unit.id('A');
    const b = unit.id('B');
    projectsStore.error = 'stale';
    const before = projectsStore.projects;
    unit.emit({ change: 'renamed', id: a, name: 'A2' });
    expect(projectsStore.projects).not.toBe(before);
    expect(before[0]!.name).toBe('A');
    unit.emit({ change: 'default_changed', id: b, is_default: true });
    expect(projectsStore.projects.map((p) => [p.name, p.is_default])).toEqual([
      ['A2', false],
      ['B', true],
    ]);
    expect(projectsStore.error).toBe('stale');
    unit.emit({ change: 'state_changed', id: a, state: 'error' });
    expect(projectsStore.error).toBeUndefined();
    unit.emit({ change: 'state_changed', id: b, state: 'stopped' });
    expect(states()).toEqual(['A2:error', 'B:idle']);
    unit.emit({ change: 'state_changed', id: a, state: 'removed' });
    expect(states()).toEqual(['B:idle']);
    expect(logs).toContainEqual([
      '[kx4800:projects]',
      'event',
      { change: 'renamed', id: a, name: 'A2' },
    ]);
  });

  test('changes for an unlisted id are ignored, and started reads nothing for it', async () => {
    const unit = await subscribed('A');
    const before = projectsStore.projects;
    for (const state of ['started', 'stopped', 'error', 'removed'] as const) {
      unit.emit({ change: 'state_changed', id: 'ghost', state });
    }
    unit.emit({ change: 'renamed', id: 'ghost', name: 'x' });
    expect(states()).toEqual(['A:idle']);
    expect(before).toEqual(projectsStore.projects);
    expect(unit.handle.management.getProject).not.toHaveBeenCalled();
  });

  test('created appends a new project and replaces one already listed', async () => {
    const unit = await subscribed('A', 'B');
    const a = unit.id('A');
    projectsStore.error = 'stale';
    unit.emit({ change: 'state_changed', id: a, state: 'created' });
    unit.emit({ change: 'state_changed', id: 'new', state: 'created' });
    expect(unit.pending.map((p) => p.id)).toEqual([a, 'new']);
    unit.pending[0]!.resolve({ ...makeProject('A'), id: a, image: 'fresh' });
    unit.pending[1]!.resolve({ ...makeProject('C'), id: 'new' });
    await flush();
    expect(projectsStore.projects.map((p) => `${p.name}:${p.image}`)).toEqual([
      'A:fresh',
      `B:${makeProject('B').image}`,
      `C:${makeProject('C').image}`,
    ]);
    expect(projectsStore.error).toBeUndefined();
  });

  test('started shows Running at once, then takes the fresh record; failed reads are only logged', async () => {
    const unit = await subscribed('A');
    const a = unit.id('A');
    unit.emit({ change: 'state_changed', id: a, state: 'started' });
    expect(states()).toEqual(['A:running']);
    expect(projectsStore.projects[0]!.mode).toBeUndefined();
    const ports = [{ host: 2222, container: 22, proto: 'tcp' as const }];
    unit.pending[0]!.resolve({ ...projectsStore.projects[0]!, mode: 'development', ports });
    await flush();
    expect(projectsStore.projects[0]).toMatchObject({
      state: 'running',
      mode: 'development',
      ports,
    });

    const failure = new Error('gone');
    unit.emit({ change: 'state_changed', id: a, state: 'started' });
    unit.pending[1]!.reject(failure);
    unit.emit({ change: 'state_changed', id: 'x', state: 'created' });
    unit.pending[2]!.reject(failure);
    await flush();
    expect(logs).toContainEqual(['[kx4800:projects]', 'getProject(started) failed', a, failure]);
    expect(logs).toContainEqual(['[kx4800:projects]', 'getProject failed for', 'x', failure]);
    expect(states()).toEqual(['A:running']);
  });
});

describe('working on a unit', () => {
  test('a new selection reads its list and events of the previous unit no longer count', async () => {
    const first = fakeHandle();
    const second = fakeHandle();
    first.handle.management.getProjects.mockResolvedValue([makeProject('One')]);
    second.handle.management.getProjects.mockResolvedValue([makeProject('Two')]);
    deviceStore.selected = first.client;
    const stopFirst = workOnUnit(first.client);
    await flush();
    expect(states()).toEqual(['One:idle']);
    stopFirst();
    deviceStore.selected = second.client;
    const stopSecond = workOnUnit(second.client);
    await flush();
    const two = projectsStore.projects[0]!.id;
    first.emit({ change: 'state_changed', id: two, state: 'stopped' });
    first.emit({ change: 'state_changed', id: 'late', state: 'created' });
    expect(first.listenerCount()).toBe(0);
    second.emit({ change: 'state_changed', id: two, state: 'error' });
    expect(states()).toEqual(['Two:error']);
    stopSecond();
  });

  test('leaving before the subscription resolved still unsubscribes', async () => {
    const unit = fakeHandle();
    let connected!: () => void;
    unit.handle.events.connect.mockReturnValue(new Promise<void>((r) => (connected = r)));
    deviceStore.selected = unit.client;
    const stop = workOnUnit(unit.client);
    expect(unit.listenerCount()).toBe(1);
    stop();
    connected();
    await flush();
    expect(unit.listenerCount()).toBe(0);
  });

  test.each(['0.2.3', '0.1.9', 'dev-build'])('firmware %s is left alone', (firmware) => {
    const unit = fakeHandle(firmware);
    deviceStore.selected = unit.client;
    workOnUnit(unit.client)();
    expect(unit.handle.management.getProjects).not.toHaveBeenCalled();
    expect(unit.handle.events.on).not.toHaveBeenCalled();
  });
});
