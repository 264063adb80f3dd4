import type { DeviceClient, DeviceEvent, Project, ProjectChange } from '$lib/device';
import { supportsProjectManagement } from '$lib/shell/versions';
import { deviceStore } from '$lib/stores/devices.svelte';
import { errorMessage } from '$lib/utils/error-text';

const tag = '[kx4800:projects]';

class ProjectsStore {
  projects = $state.raw<Project[]>([]);
  loading = $state(false);
  error = $state<string | undefined>(undefined);
}

/** Kept for the whole run, so a return to the page shows the last list at once. */
export const projectsStore = new ProjectsStore();

/** Answers of a unit that is no longer selected belong to no list on screen. */
function isSelected(unit: DeviceClient): boolean {
  return deviceStore.selected === unit;
}

export async function refreshProjects(): Promise<void> {
  const unit = deviceStore.selected;
  if (!unit) return;
  projectsStore.loading = true;
  try {
    const list = await unit.management.getProjects();
    if (!isSelected(unit)) return console.debug(tag, 'list of a unit left dropped');
    projectsStore.projects = list;
    console.log(tag, 'refreshed', list.length, 'project(s)');
    projectsStore.error = undefined;
  } catch (error) {
    if (!isSelected(unit)) return console.debug(tag, 'failure of a unit left dropped', error);
    console.warn(tag, 'refresh failed', error);
    projectsStore.error = errorMessage(error);
  } finally {
    if (isSelected(unit)) projectsStore.loading = false;
  }
}

function isListed(id: string): boolean {
  return projectsStore.projects.some((project) => project.id === id);
}

function changeProject(id: string, change: (project: Project) => Project): void {
  projectsStore.projects = projectsStore.projects.map((project) =>
    project.id === id ? change(project) : project,
  );
}

function putProject(record: Project): void {
  projectsStore.projects = isListed(record.id)
    ? projectsStore.projects.map((project) => (project.id === record.id ? record : project))
    : [...projectsStore.projects, record];
}

function setState(id: string, state: Project['state']): void {
  if (!isListed(id)) return;
  changeProject(id, (project) => ({ ...project, state }));
  projectsStore.error = undefined;
}

function applyChange(handle: DeviceClient, change: ProjectChange): void {
  switch (change.change) {
    case 'renamed':
      changeProject(change.id, (project) => ({ ...project, name: change.name }));
      return;
    case 'default_changed':
      changeProject(change.id, (project) => ({ ...project, is_default: change.is_default }));
      return;
    case 'state_changed':
      break;
  }
  const id = change.id;
  switch (change.state) {
    case 'removed':
      projectsStore.projects = projectsStore.projects.filter((project) => project.id !== id);
      return;
    case 'created':
      handle.management.getProject(id).then(
        (record) => {
          if (!isSelected(handle)) return;
          putProject(record);
          projectsStore.error = undefined;
        },
        (error: unknown) => console.warn(tag, 'getProject failed for', id, error),
      );
      return;
    case 'started':
      if (!isListed(id)) return;
      setState(id, 'running');
      handle.management.getProject(id).then(
        (record) => {
          if (isSelected(handle) && isListed(id)) putProject(record);
        },
        (error: unknown) => console.warn(tag, 'getProject(started) failed', id, error),
      );
      return;
    case 'stopped':
      setState(id, 'idle');
      return;
    case 'error':
      setState(id, 'error');
      return;
  }
}

/** Follows the handle's project changes; resolves, once the stream was tried, to the unsubscriber. */
export async function subscribeProjectEvents(handle: DeviceClient): Promise<() => void> {
  const unsubscribe = handle.events.on('management.project', (event: DeviceEvent) => {
    const change = event.data as ProjectChange;
    console.log(tag, 'event', change);
    // Until the stream has connected, the unsubscriber is not handed out yet.
    if (isSelected(handle)) applyChange(handle, change);
  });
  try {
    await handle.events.connect();
    console.log(tag, 'events connected');
  } catch (error) {
    console.warn(tag, 'events connect failed (old firmware?)', error);
  }
  return unsubscribe;
}

/** Reads the unit's list and follows its events; the returned function stops following. */
export function workOnUnit(unit: DeviceClient | undefined): () => void {
  if (!unit || !supportsProjectManagement(unit)) return () => {};
  void refreshProjects();
  let stopped = false;
  let unsubscribe: (() => void) | undefined;
  void subscribeProjectEvents(unit).then((off) => {
    if (stopped) off();
    else unsubscribe = off;
  });
  return () => {
    stopped = true;
    unsubscribe?.();
  };
}
