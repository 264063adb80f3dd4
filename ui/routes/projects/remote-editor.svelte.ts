import { toast } from 'svelte-sonner';
import { hostOnly, type Project } from '$lib/device';
import { call } from '$lib/host';
import { errorText } from '$lib/utils/error-text';
import { openUrl } from '$lib/host/opener';
import { deviceStore } from '$lib/stores/devices.svelte';

const tag = '[kx4800:projects]';
const sshPort = 22;
const portWaitTimeoutMs = 5000;
const portWaitIntervalMs = 200;

/** Whether the two programs the guide needs are installed; false until the checks answer. */
class Prerequisites {
  nodeInstalled = $state(false);
  codeInstalled = $state(false);
}

export const prerequisites = new Prerequisites();

function isProgramInstalled(program: string): Promise<boolean> {
  return call('is_program_installed', { program });
}

export async function checkPrerequisites(): Promise<void> {
  try {
    prerequisites.nodeInstalled = await isProgramInstalled('node');
    prerequisites.codeInstalled = await isProgramInstalled('code');
  } catch (error) {
    console.warn(tag, 'prerequisite check failed', error);
  }
}

/** The remote-SSH address of the container's working folder, in a new editor window. */
export function editorUrl(host: string, port: number): string {
  const urlHost = host.includes(':') ? `[${host}]` : host;
  return `vscode://vscode-remote/ssh-remote+dev@${urlHost}:${port}/workspace?windowId=_blank`;
}

/** Lets the user's own SSH keys log in as the dev user; only adds keys, never removes. */
async function provisionLocalKeys(
  management: NonNullable<typeof deviceStore.selected>['management'],
  id: string,
): Promise<void> {
  const local = await call('read_local_ssh_pubkeys');
  if (local.length === 0) return;
  const current = await management.getProjectAuthorizedKeys(id);
  const keys = [...current];
  for (const key of local.map((k) => k.trim())) {
    if (key !== '' && !keys.includes(key)) keys.push(key);
  }
  if (keys.length > current.length) await management.setProjectAuthorizedKeys(id, keys);
}

/** Connects the code editor to the project's development container over SSH. */
export async function openInVsCode(project: Project): Promise<void> {
  const unit = deviceStore.selected;
  if (!unit) return;
  if (!(await isProgramInstalled('code'))) {
    toast.error('VS Code not found. Install VS Code and the Remote-SSH extension.');
    return;
  }
  let mappings;
  try {
    mappings = await unit.management.getProjectPorts(project.id);
  } catch (error) {
    toast.error(errorText(error));
    return;
  }
  const ssh = mappings.find((m) => m.container === sshPort && m.proto === 'tcp');
  if (!ssh) {
    toast.error(
      'SSH is not published (no host port maps to container 22). Add a mapping to container 22.',
    );
    return;
  }
  try {
    await provisionLocalKeys(unit.management, project.id);
  } catch (error) {
    console.warn(tag, 'VS Code key provisioning failed', project.id, error);
  }
  const host = hostOnly(unit.host);
  const reachable = await call('wait_for_port', {
    host,
    port: ssh.host,
    timeoutMs: portWaitTimeoutMs,
    intervalMs: portWaitIntervalMs,
  });
  if (!reachable) {
    toast.error('Dev container SSH did not become reachable. Try "Open in VS Code" again.');
    return;
  }
  try {
    await openUrl(editorUrl(host, ssh.host));
  } catch (error) {
    toast.error(`Failed to open VS Code: ${errorText(error)}`);
  }
}
