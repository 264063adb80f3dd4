import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { DeviceClient, PortMapping } from '$lib/device';
import { makeProject } from '../support/fake-unit';

const hostCalls: Array<{ cmd: string; args?: Record<string, unknown> }> = [];
let hostAnswers: Record<string, (args?: Record<string, unknown>) => unknown> = {};
vi.mock('$lib/host/invoke', () => ({
  invoke: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    hostCalls.push(args === undefined ? { cmd } : { cmd, args });
    const answer = hostAnswers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer(args);
  }),
}));
const toasts: string[] = [];
vi.mock('svelte-sonner', () => ({
  toast: { error: (text: string) => toasts.push(`error: ${text}`) },
}));

const { checkPrerequisites, openInVsCode, prerequisites } =
  await import('../../routes/projects/remote-editor.svelte');
const { deviceStore } = await import('$lib/stores/devices.svelte');

const project = makeProject('Dev');
const ssh = (host: number, proto: 'tcp' | 'udp' = 'tcp'): PortMapping => ({
  host,
  container: 22,
  proto,
});

function selectUnit(host: string, ports: PortMapping[], keys: string[] | Error = []) {
  const management = {
    getProjectPorts: vi.fn(async () => ports),
    getProjectAuthorizedKeys: vi.fn(async () => {
      if (keys instanceof Error) throw keys;
      return keys;
    }),
    setProjectAuthorizedKeys: vi.fn(async (_id: string, next: string[]) => next),
  };
  deviceStore.selected = { host, management } as unknown as DeviceClient;
  return management;
}

const opened = () =>
  hostCalls.filter((c) => c.cmd === 'host:opener.open_url').map((c) => c.args!.url);

beforeEach(() => {
  hostCalls.length = 0;
  toasts.length = 0;
  hostAnswers = {
    is_program_installed: () => true,
    read_local_ssh_pubkeys: () => [],
    wait_for_port: () => true,
    'host:opener.open_url': () => null,
  };
  deviceStore.selected = undefined;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('openInVsCode', () => {
  test.each([
    [
      '[fe80::1]:8080',
      [ssh(2222)],
      'fe80::1',
      'vscode://vscode-remote/ssh-remote+dev@[fe80::1]:2222/workspace?windowId=_blank',
    ],
    [
      'kx4800-7.local:8080',
      [ssh(2200)],
      'kx4800-7.local',
      'vscode://vscode-remote/ssh-remote+dev@kx4800-7.local:2200/workspace?windowId=_blank',
    ],
    [
      '10.0.0.5',
      [{ host: 8080, container: 80, proto: 'tcp' }, ssh(2022, 'udp'), ssh(2201), ssh(2202)],
      '10.0.0.5',
      'vscode://vscode-remote/ssh-remote+dev@10.0.0.5:2201/workspace?windowId=_blank',
    ],
  ] as const)(
    'unit at %s waits for the port and opens the editor',
    async (address, ports, host, url) => {
      selectUnit(address, [...ports]);
      await openInVsCode(project);
      expect(hostCalls.map((c) => c.cmd)).toEqual([
        'is_program_installed',
        'read_local_ssh_pubkeys',
        'wait_for_port',
        'host:opener.open_url',
      ]);
      expect(hostCalls[0]!.args).toEqual({ program: 'code' });
      expect(hostCalls[2]!.args).toEqual({
        host,
        port: Number(url.match(/:(\d+)\/workspace/)![1]),
        timeoutMs: 5000,
        intervalMs: 200,
      });
      expect(opened()).toEqual([url]);
      expect(toasts).toEqual([]);
    },
  );

  test.each([
    [
      'the editor is missing',
      { is_program_installed: () => false },
      [ssh(2222)],
      'error: VS Code not found. Install VS Code and the Remote-SSH extension.',
    ],
    [
      'only udp reaches container 22',
      {},
      [ssh(2222, 'udp')],
      'error: SSH is not published (no host port maps to container 22). Add a mapping to container 22.',
    ],
    [
      'nothing is mapped',
      {},
      [],
      'error: SSH is not published (no host port maps to container 22). Add a mapping to container 22.',
    ],
    [
      'the port never answers',
      { wait_for_port: () => false },
      [ssh(2222)],
      'error: Dev container SSH did not become reachable. Try "Open in VS Code" again.',
    ],
    [
      'the opener refuses',
      {
        'host:opener.open_url': () => {
          throw 'URL not allowed';
        },
      },
      [ssh(2222)],
      'error: Failed to open VS Code: URL not allowed',
    ],
  ])('%s: one error toast and nothing more', async (_, answers, ports, toast) => {
    Object.assign(hostAnswers, answers);
    selectUnit('10.0.0.5', ports);
    await openInVsCode(project);
    expect(toasts).toEqual([toast]);
  });

  test('a port read refused by the unit shows its text form and waits for nothing', async () => {
    const management = selectUnit('10.0.0.5', []);
    management.getProjectPorts.mockRejectedValue(new Error('Not found'));
    await openInVsCode(project);
    expect(toasts).toEqual(['error: Error: Not found']);
    expect(hostCalls.map((c) => c.cmd)).toEqual(['is_program_installed']);
  });

  test('without a selected unit nothing happens', async () => {
    await openInVsCode(project);
    expect(hostCalls).toEqual([]);
  });

  describe('key provisioning', () => {
    const mine = 'ssh-ed25519 AAAAmine me@pc';
    const theirs = 'ssh-ed25519 AAAAtheirs other@pc';

    test('adds the trimmed local keys not yet authorized, after the current ones', async () => {
      hostAnswers.read_local_ssh_pubkeys = () => [` ${mine}\n`, theirs, '  ', mine];
      const management = selectUnit('10.0.0.5', [ssh(2222)], [theirs]);
      await openInVsCode(project);
      expect(management.setProjectAuthorizedKeys).toHaveBeenCalledWith(project.id, [theirs, mine]);
    });

    test('no local keys: the unit is not asked; all present: read but not written', async () => {
      const management = selectUnit('10.0.0.5', [ssh(2222)], [mine]);
      await openInVsCode(project);
      expect(management.getProjectAuthorizedKeys).not.toHaveBeenCalled();
      hostAnswers.read_local_ssh_pubkeys = () => [mine];
      await openInVsCode(project);
      expect(management.getProjectAuthorizedKeys).toHaveBeenCalledTimes(1);
      expect(management.setProjectAuthorizedKeys).not.toHaveBeenCalled();
    });

    test.each([
      ['the keys cannot be read', () => [mine], new Error('unit busy')],
      [
        'the host service fails',
        () => {
          throw 'no home folder';
        },
        [] as string[],
      ],
    ])('%s: logged, and the editor still opens', async (_, local, keys) => {
      hostAnswers.read_local_ssh_pubkeys = local;
      selectUnit('10.0.0.5', [ssh(2222)], keys);
      await openInVsCode(project);
      expect(console.warn).toHaveBeenCalledWith(
        '[kx4800:projects]',
        'VS Code key provisioning failed',
        project.id,
        expect.anything(),
      );
      expect(opened()).toHaveLength(1);
      expect(toasts).toEqual([]);
    });
  });
});

describe('checkPrerequisites', () => {
  test('asks for node, then code, and keeps the answers', async () => {
    hostAnswers.is_program_installed = (args) => args!.program === 'node';
    await checkPrerequisites();
    expect(hostCalls).toEqual([
      { cmd: 'is_program_installed', args: { program: 'node' } },
      { cmd: 'is_program_installed', args: { program: 'code' } },
    ]);
    expect(prerequisites).toMatchObject({ nodeInstalled: true, codeInstalled: false });
  });

  test('a failing command leaves the flags as they were', async () => {
    prerequisites.nodeInstalled = false;
    prerequisites.codeInstalled = false;
    hostAnswers.is_program_installed = () => {
      throw 'bridge gone';
    };
    await checkPrerequisites();
    expect(prerequisites).toMatchObject({ nodeInstalled: false, codeInstalled: false });
  });
});
