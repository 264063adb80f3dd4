import { makeProject } from '../../../tests/fake-unit/server.js';
import type { FakeUnit } from '../../../tests/fake-unit/server.js';
import { describe, expect, test, type App } from './harness/app';
import { identify, recordOf, shellCore } from './harness/shell';

/**
 * Opens the projects page with the fake unit selected; with `listening`, also waits until the
 * unit's event stream is connected, so no event the test causes can come before it.
 */
async function openProjects(
  app: App,
  unit: FakeUnit,
  { listening = true, installed = (_program: unknown): boolean => true } = {},
): Promise<void> {
  app.host.handle('is_program_installed', (args) => installed(args.program));
  await shellCore(app, { discovered: () => [recordOf(unit)] });
  await app.goto('/projects');
  await expect
    .poll(async () => {
      await app.host.emit('kx4800-devices-updated');
      return app.page.locator('#device-switcher-trigger').textContent();
    })
    .toContain('KX4816Q #000123');
  if (listening) await expect.poll(() => unit.eventClients).toBeGreaterThan(0);
}

/** Opens one of a row's dialogs from its buttons or its menu. */
async function openDialog(app: App, name: string, opener: string, fromMenu = false) {
  await expect.poll(() => row(app, name).count()).toBe(1);
  if (fromMenu) {
    await row(app, name).getByRole('button', { name: 'Open Menu' }).click();
    await app.page.getByRole('menuitem', { name: opener }).click();
  } else {
    await row(app, name).getByRole('button', { name: opener }).click();
  }
  const dialog = app.page.getByRole('dialog');
  await expect.poll(() => dialog.count()).toBe(1);
  return dialog;
}

/** A project publishing host 8080 to container 80 only. */
const webOn8080 = () =>
  makeProject('Web', { ports: [{ host: 8080, container: 80, proto: 'tcp' }] });
const row = (app: App, name: string) => app.page.locator('tbody tr', { hasText: name });
const status = (app: App, name: string) =>
  row(app, name).locator('[data-project-status]').textContent();
const toasts = async (app: App) =>
  (await app.page.locator('[data-sonner-toast] [data-title]').allTextContents()).map((t) =>
    t.trim(),
  );
const sent = (unit: FakeUnit, method: string) =>
  unit.requests.filter((r) => r.method === method).map((r) => r.apiPath);

describe('projects page', () => {
  test('firmware 0.2.3 gets the guide with the prerequisite step unchecked', async ({
    app,
    unit,
  }) => {
    identify(unit, { firmware_version: '0.2.3' });
    await openProjects(app, unit, { listening: false, installed: (program) => program === 'node' });
    const guide = app.page.locator('#remote-project-guide');
    await expect.poll(() => guide.textContent()).toContain('Install prerequisites');
    expect(await guide.textContent()).toContain('npm create @morvanta/kx4800');
    expect(await app.page.locator('table').count()).toBe(0);
    // The two checks run one after the other; the guide shows before they are done.
    await expect
      .poll(() => app.host.calls.filter((c) => c.cmd === 'is_program_installed'))
      .toEqual([
        { cmd: 'is_program_installed', args: { program: 'node' } },
        { cmd: 'is_program_installed', args: { program: 'code' } },
      ]);
  });

  test('firmware 0.2.4 lists the projects and follows run and stop through events', async ({
    app,
    unit,
  }) => {
    identify(unit, { firmware_version: '0.2.4' });
    unit.state.addProject(makeProject('Alpha', { is_default: true }));
    unit.state.addProject(makeProject('Beta'));
    await openProjects(app, unit);
    await expect.poll(() => status(app, 'Alpha')).toBe('Idle');
    expect(await row(app, 'Alpha').locator('[data-project-name]').textContent()).toContain(
      'Default',
    );
    await row(app, 'Beta').getByRole('button', { name: 'Run (normal)' }).click();
    await expect.poll(() => status(app, 'Beta')).toBe('Running');
    await row(app, 'Beta').getByRole('button', { name: 'Stop' }).click();
    await expect.poll(() => status(app, 'Beta')).toBe('Idle');

    app.allowConsoleError(/status of 409/);
    unit.script('POST', '/management/projects/beta/run', {
      status: 409,
      body: { code: 'CONFLICT', detail: 'Another project runs', suggestion: '' },
    });
    await row(app, 'Beta').getByRole('button', { name: 'Run (normal)' }).click();
    await expect.poll(() => toasts(app)).toEqual([expect.stringMatching(/^Error: /)]);
    expect(await status(app, 'Beta')).toBe('Idle');
  });

  test('development mode without a mapping to container 22 warns and runs', async ({
    app,
    unit,
  }) => {
    unit.state.addProject(webOn8080());
    await openProjects(app, unit);
    await row(app, 'Web').getByRole('button', { name: 'Run (development)' }).click();
    await expect
      .poll(() => toasts(app))
      .toEqual([
        'Development mode starts SSH but no port maps to container 22 — it will not be reachable. Add a port mapping to container 22.',
      ]);
    await expect.poll(() => status(app, 'Web')).toBe('Running');
    expect(unit.state.projects.get('web')?.mode).toBe('development');
    expect(app.host.calls.some((c) => c.cmd === 'wait_for_port')).toBe(false);
  });

  test('creates from a template; a taken name is shown in the dialog and marks the field', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/status of 409/);
    unit.state.addProject(makeProject('Taken'));
    await openProjects(app, unit);
    await app.page.getByRole('button', { name: 'Create standalone project' }).click();
    const dialog = app.page.getByRole('dialog');
    const submit = dialog.getByRole('button', { name: 'Create' });
    const name = dialog.locator('#project-name');
    await name.fill('   ');
    expect(await submit.isDisabled()).toBe(true);

    await name.fill('Taken');
    await submit.click();
    await expect.poll(() => dialog.getByRole('alert').textContent()).toContain('Taken');
    expect(await name.getAttribute('aria-invalid')).toBe('true');
    await name.fill('Fresh');
    expect(await name.getAttribute('aria-invalid')).toBe('false');
    expect(await dialog.getByRole('alert').count()).toBe(0);

    await dialog.locator('#project-template').selectOption('python');
    await submit.click();
    await expect.poll(() => toasts(app)).toContain('Project "Fresh" created');
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => status(app, 'Fresh')).toBe('Idle');
    expect(await row(app, 'Fresh').textContent()).toContain('kx4800/python:latest');
  });

  test('deleting a running project stops it first; an idle one sends no stop', async ({
    app,
    unit,
  }) => {
    unit.state.addProject(makeProject('Live', { state: 'running', mode: 'normal' }));
    unit.state.addProject(makeProject('Calm'));
    await openProjects(app, unit);
    for (const name of ['Live', 'Calm']) {
      await expect.poll(() => row(app, name).count()).toBe(1);
      await row(app, name).getByRole('button', { name: 'Open Menu' }).click();
      await app.page.getByRole('menuitem', { name: 'Delete' }).click();
      const dialog = app.page.getByRole('dialog');
      await expect.poll(() => dialog.textContent()).toContain(`Permanently delete "${name}"?`);
      expect((await dialog.textContent())?.includes('will be stopped first')).toBe(name === 'Live');
      await dialog.getByRole('button', { name: 'Delete' }).click();
      await expect.poll(() => toasts(app)).toContain(`Project "${name}" deleted.`);
      await expect.poll(() => row(app, name).count()).toBe(0);
    }
    expect(sent(unit, 'POST')).toEqual(['/management/projects/live/stop']);
    expect(sent(unit, 'DELETE')).toEqual([
      '/management/projects/live',
      '/management/projects/calm',
    ]);
  });

  test('a key line that is not a public key is refused before sending', async ({ app, unit }) => {
    const key = 'ssh-ed25519 AAAAkept me@pc';
    app.host.handle('read_local_ssh_pubkeys', () => [key]);
    unit.state.addProject(makeProject('Keys'));
    unit.state.authorizedKeys.set('keys', [key]);
    await openProjects(app, unit);
    await expect.poll(() => row(app, 'Keys').count()).toBe(1);
    await row(app, 'Keys').getByRole('button', { name: 'Open Menu' }).click();
    await app.page.getByRole('menuitem', { name: 'Manage public keys' }).click();
    const text = app.page.locator('#project-keys');
    await expect.poll(() => text.inputValue()).toBe(key);
    await app.page.getByRole('button', { name: 'Add local keys' }).click();
    await expect.poll(() => toasts(app)).toContain('No new local keys found.');
    await text.fill(`${key}\nnot a key`);
    await app.page.getByRole('button', { name: 'Save' }).click();
    await expect
      .poll(() => toasts(app))
      .toContainEqual(expect.stringContaining('Not a recognized SSH public key'));
    const keyCalls = unit.requestsTo('/management/projects/keys/authorized_keys');
    expect(keyCalls.map((r) => r.method)).toEqual(['GET']);
    expect(unit.state.authorizedKeys.get('keys')).toEqual([key]);
  });

  test('imports an archive once one is chosen; clearing the choice disables the button again', async ({
    app,
    unit,
  }) => {
    await openProjects(app, unit);
    await app.page.getByRole('button', { name: 'Create standalone project' }).click();
    const dialog = app.page.getByRole('dialog');
    await dialog.locator('#project-name').fill(' Restored');
    await dialog.getByRole('tab', { name: 'Import archive' }).click();
    await expect
      .poll(() => dialog.textContent())
      .toContain('Restore a project from a previously exported image archive.');
    const submit = dialog.getByRole('button', { name: 'Import' });
    expect(await submit.isDisabled()).toBe(true);

    const archive = {
      name: 'demo.tar.gz',
      mimeType: 'application/gzip',
      buffer: Buffer.from('tar'),
    };
    const input = dialog.locator('#project-archive');
    await input.setInputFiles(archive);
    await expect.poll(() => submit.isDisabled()).toBe(false);
    await dialog.getByRole('button', { name: 'Clear selected file' }).click();
    await expect.poll(() => submit.isDisabled()).toBe(true);
    expect(await input.inputValue()).toBe('');

    await input.setInputFiles(archive);
    await submit.click();
    await expect.poll(() => toasts(app)).toContain('Project " Restored" created');
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    await expect.poll(() => status(app, 'Restored')).toBe('Idle');
    const [sentArchive] = unit.requestsTo('/management/projects/import');
    expect(sentArchive?.body.toString()).toBe('tar');
    expect(sentArchive?.headers['x-project-name']).toBe('%20Restored');
  });

  test('the add form refuses each bad mapping with its message, in order', async ({
    app,
    unit,
  }) => {
    unit.state.addProject(webOn8080());
    await openProjects(app, unit);
    const dialog = await openDialog(app, 'Web', 'Ports');
    await dialog.getByRole('button', { name: 'Add port mapping' }).click();
    const message = dialog.locator('#port-form-error');
    const cases: [string, string, 'tcp' | 'udp', string][] = [
      ['', '80', 'tcp', 'Host and container ports are both required.'],
      ['  ', '80', 'tcp', 'Host and container ports are both required.'],
      ['0', '', 'tcp', 'Host and container ports are both required.'],
      ['0', 'x', 'tcp', 'Host port must be a number from 1 to 65535.'],
      ['65536', '80', 'tcp', 'Host port must be a number from 1 to 65535.'],
      ['12a', '80', 'tcp', 'Host port must be a number from 1 to 65535.'],
      ['+81', '80', 'tcp', 'Host port must be a number from 1 to 65535.'],
      ['81', '0', 'tcp', 'Container port must be a number from 1 to 65535.'],
      ['81', '8.0', 'tcp', 'Container port must be a number from 1 to 65535.'],
      [' 8080 ', '81', 'udp', 'Host port 8080 is already mapped.'],
    ];
    for (const [host, container, proto, expected] of cases) {
      await dialog.locator('#host-port').fill(host);
      await dialog.locator('#container-port').fill(container);
      await dialog.locator('#proto').selectOption(proto);
      await dialog.getByRole('button', { name: 'Add mapping' }).click();
      await expect
        .poll(() => message.textContent(), { message: `${host} → ${container}` })
        .toBe(expected);
    }
    await dialog.locator('#host-port').fill(' 080 ');
    await dialog.locator('#container-port').fill('65535');
    await dialog.locator('#proto').selectOption('tcp');
    await dialog.getByRole('button', { name: 'Add mapping' }).click();
    await expect.poll(() => dialog.locator('#host-port').count()).toBe(0);

    // One host port, whatever the protocol.
    for (const proto of ['tcp', 'udp'] as const) {
      await dialog.getByRole('button', { name: 'Add port mapping' }).click();
      expect(await message.count()).toBe(0);
      await dialog.locator('#host-port').fill('2222');
      await dialog.locator('#container-port').fill('22');
      await dialog.locator('#proto').selectOption(proto);
      await dialog.getByRole('button', { name: 'Add mapping' }).click();
    }
    await expect.poll(() => message.textContent()).toBe('Host port 2222 is already mapped.');
    await dialog.getByRole('button', { name: 'Cancel' }).first().click();
    const rows = () =>
      dialog
        .locator('#port-mappings tbody tr')
        .evaluateAll((trs) =>
          trs.map((tr) =>
            [...tr.querySelectorAll('td')].slice(0, 3).map((td) => td.textContent?.trim()),
          ),
        );
    expect(await rows()).toEqual([
      ['8080', '80', 'TCP'],
      ['80', '65535', 'TCP'],
      ['2222', '22', 'TCP'],
    ]);
    expect(sent(unit, 'PUT')).toEqual([]);
  });

  test('port changes stay local until saved; a refused save keeps the dialog open', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/status of 409/);
    const ports = [
      { host: 8080, container: 80, proto: 'tcp' as const },
      { host: 2222, container: 22, proto: 'tcp' as const },
    ];
    unit.state.addProject(makeProject('Above'));
    unit.state.addProject(makeProject('Web', { ports }));
    await openProjects(app, unit);
    let dialog = await openDialog(app, 'Web', 'Ports');
    const hosts = () => dialog.locator('#port-mappings tbody tr td:first-child').allTextContents();
    await expect.poll(hosts).toEqual(['8080', '2222']);
    await dialog.getByRole('button', { name: 'Remove mapping' }).first().click();
    await expect.poll(hosts).toEqual(['2222']);
    // A new list (a row above removed, this one renamed) leaves the edit in progress alone.
    unit.state.projects.delete('above');
    unit.pushEvent('management.project', {
      change: 'state_changed',
      id: 'above',
      state: 'removed',
    });
    unit.pushEvent('management.project', { change: 'renamed', id: 'web', name: 'Web 2' });
    await expect.poll(() => dialog.textContent()).toContain('Publish host ports to "Web 2".');
    expect(await row(app, 'Above').count()).toBe(0);
    expect(await hosts()).toEqual(['2222']);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(sent(unit, 'PUT')).toEqual([]);

    dialog = await openDialog(app, 'Web 2', 'Ports');
    await expect.poll(hosts).toEqual(['8080', '2222']);
    await dialog.getByRole('button', { name: 'Remove mapping' }).nth(1).click();
    unit.script('PUT', '/management/projects/web/ports', {
      status: 409,
      body: {
        code: 'CONFIGURATION_CONFLICT',
        message: 'Port 8080 is busy',
        suggestion: '',
        path: '',
      },
      times: 1,
    });
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect
      .poll(() => toasts(app))
      .toContainEqual(expect.stringMatching(/^Error: Port 8080 is busy/));
    expect(await app.page.getByRole('dialog').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await expect.poll(() => toasts(app)).toContain('Port mappings saved.');
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(unit.state.projects.get('web')?.ports).toEqual([ports[0]]);
  });

  test('the password must be given and confirmed; it is sent as typed', async ({ app, unit }) => {
    unit.state.addProject(makeProject('Dev'));
    await openProjects(app, unit);
    let dialog = await openDialog(app, 'Dev', 'Set password', true);
    const cases: [string, string, string][] = [
      // Toasts stay a while: each case's text differs from the ones before it, or nothing
      // may be sent (the empty pair would pass the confirmation check).
      ['', 'secret', 'Password must not be empty.'],
      ['', '', 'Password must not be empty.'],
      ['secret', 'Secret', 'Passwords do not match.'],
      [' secret ', ' secret ', 'Password set.'],
    ];
    for (const [password, confirm, expected] of cases) {
      await dialog.locator('#project-password').fill(password);
      await dialog.locator('#project-password-confirm').fill(confirm);
      await dialog.getByRole('button', { name: 'Save' }).click();
      await expect.poll(() => toasts(app)).toContain(expected);
    }
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    expect(sent(unit, 'POST')).toEqual(['/management/projects/dev/password']);
    expect(unit.state.passwords.get('dev')).toBe(' secret ');

    dialog = await openDialog(app, 'Dev', 'Set password', true);
    expect(await dialog.locator('#project-password').inputValue()).toBe('');
    expect(await dialog.locator('#project-password-confirm').inputValue()).toBe('');
  });

  test('the start-up command is read on opening and saved untrimmed, empty included', async ({
    app,
    unit,
  }) => {
    unit.state.addProject(makeProject('Py', { command: 'python main.py' }));
    await openProjects(app, unit);
    for (const [shown, typed] of [
      ['python main.py', ' uv run main.py --flag '],
      [' uv run main.py --flag ', ''],
    ]) {
      const dialog = await openDialog(app, 'Py', 'Startup command', true);
      const field = dialog.locator('#startup-command');
      await expect.poll(() => field.inputValue()).toBe(shown);
      expect(await field.getAttribute('placeholder')).toBe('uv run main.py --flag');
      await field.fill(typed ?? '');
      await dialog.getByRole('button', { name: 'Save' }).click();
      await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
      expect(await toasts(app)).toContain('Startup command saved.');
      expect(unit.state.projects.get('py')?.command).toBe(typed);
    }
  });

  test.for([
    {
      what: 'a running development project opens the editor on its SSH port',
      project: {
        state: 'running',
        mode: 'development',
        ports: [{ host: 2222, container: 22, proto: 'tcp' }],
      },
      button: 'Open in VS Code',
      reachable: true,
      toast: undefined,
      url: 'vscode://vscode-remote/ssh-remote+dev@127.0.0.1:2222/workspace?windowId=_blank',
    },
    {
      what: 'an SSH port that never answers',
      project: {
        state: 'running',
        mode: 'development',
        ports: [{ host: 2200, container: 22, proto: 'tcp' }],
      },
      button: 'Open in VS Code',
      reachable: false,
      toast: 'Dev container SSH did not become reachable. Try "Open in VS Code" again.',
      url: undefined,
    },
    {
      what: 'a development run without any mapping',
      project: { ports: [] },
      button: 'Run (development)',
      reachable: true,
      toast:
        'SSH is not published (no host port maps to container 22). Add a mapping to container 22.',
      url: undefined,
    },
  ] as const)(
    'remote editor: $what',
    async ({ project, button, reachable, toast, url }, { app, unit }) => {
      const key = 'ssh-ed25519 AAAAlocal me@pc';
      app.host
        .handle('read_local_ssh_pubkeys', () => [key])
        .handle('wait_for_port', () => reachable)
        .handle('host:opener.open_url', () => null);
      unit.state.addProject(makeProject('Dev', { ...project, ports: [...project.ports] }));
      await openProjects(app, unit);
      await expect.poll(() => row(app, 'Dev').count()).toBe(1);
      await row(app, 'Dev').getByRole('button', { name: button }).click();
      const opened = () =>
        app.host.calls.filter((c) => c.cmd === 'host:opener.open_url').map((c) => c.args.url);
      if (url) await expect.poll(opened).toEqual([url]);
      else await expect.poll(() => toasts(app)).toContain(toast);
      expect(opened()).toEqual(url ? [url] : []);
      const waits = app.host.calls.filter((c) => c.cmd === 'wait_for_port').map((c) => c.args);
      const sshHost = project.ports[0]?.host;
      expect(waits).toEqual(
        sshHost ? [{ host: '127.0.0.1', port: sshHost, timeoutMs: 5000, intervalMs: 200 }] : [],
      );
      expect(unit.state.authorizedKeys.get('dev') ?? []).toEqual(sshHost ? [key] : []);
    },
  );

  test('a failed read shows its message and "Retry" instead of the table', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/status of 503/);
    unit.state.addProject(makeProject('Alpha'));
    unit.script('GET', '/management/projects', {
      status: 503,
      body: {
        code: 'SERVICE_UNAVAILABLE',
        message: 'Container engine down',
        suggestion: 'Wait',
        path: '/management/projects',
      },
      times: 1,
    });
    await openProjects(app, unit);
    const failure = app.page.locator('#projects-error');
    await expect.poll(() => failure.textContent()).toContain('Container engine down');
    expect(await failure.locator('p').textContent()).not.toMatch(/^Error/);
    expect(await app.page.locator('table').count()).toBe(0);
    await failure.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => status(app, 'Alpha')).toBe('Idle');
    expect(await failure.count()).toBe(0);
  });

  test('logs: the tail, then live lines; stderr stands out; Clear and Copy', async ({
    app,
    unit,
  }) => {
    await app.page.addInitScript(() => {
      const copied: string[] = [];
      Object.defineProperty(navigator, 'clipboard', {
        value: { writeText: async (text: string) => void copied.push(text) },
      });
      Object.assign(window, { copied });
    });
    unit.state.addProject(makeProject('Logger', { state: 'running', mode: 'normal' }));
    const earlier = Array.from({ length: 60 }, (_, i) => ({
      stream: 'stdout' as const,
      line: `boot ${i}`,
    }));
    unit.state.addLogLines('logger', [...earlier, { stream: 'stderr', line: '  warn: low disk' }]);
    await openProjects(app, unit);
    const dialog = await openDialog(app, 'Logger', 'View logs');
    const box = dialog.locator('#project-logs');
    const shown = () => box.locator('[data-stream]').allTextContents();
    await expect.poll(() => shown().then((lines) => lines.length)).toBe(61);
    expect((await shown()).at(-1)).toBe('  warn: low disk');
    expect(unit.requests.find((r) => r.apiPath.endsWith('/logs/stream'))?.path).toMatch(
      /tail=1000$/,
    );
    const colour = (stream: string) =>
      box
        .locator(`[data-stream="${stream}"]`)
        .first()
        .evaluate((el) => getComputedStyle(el).color);
    expect(await colour('stderr')).not.toBe(await colour('stdout'));

    unit.appendLog('logger', 'stdout', 'live one');
    await expect.poll(async () => (await shown()).at(-1)).toBe('live one');
    const atEnd = () =>
      box.evaluate((el) => Math.abs(el.scrollHeight - el.clientHeight - el.scrollTop) <= 1);
    await expect.poll(atEnd).toBe(true);
    expect(await box.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);

    await dialog.getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => box.textContent()).toContain('No logs yet.');
    unit.appendLog('logger', 'stderr', 'after clear');
    unit.appendLog('logger', 'stdout', 'and more');
    await expect.poll(shown).toEqual(['after clear', 'and more']);
    // An ended stream leaves its lines.
    unit.endLogStreams('logger');
    await dialog.getByRole('button', { name: 'Copy' }).click();
    await expect.poll(() => toasts(app)).toContain('Logs copied to clipboard');
    expect(
      await app.page.evaluate(() => (window as unknown as { copied: string[] }).copied),
    ).toEqual(['after clear\nand more']);
    expect(await shown()).toEqual(['after clear', 'and more']);
  });

  test('logs: a broken stream shows its error under the lines; reopening starts a new one', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/ERR_/);
    await app.page.addInitScript(() => {
      Object.defineProperty(navigator, 'clipboard', {
        value: {
          writeText: async () => Promise.reject(new DOMException('denied', 'NotAllowedError')),
        },
      });
    });
    unit.state.addProject(makeProject('Logger'));
    unit.state.addLogLines('logger', [{ stream: 'stdout', line: 'last run' }]);
    await openProjects(app, unit);
    let dialog = await openDialog(app, 'Logger', 'View logs');
    const box = () => dialog.locator('#project-logs');
    await expect.poll(() => box().locator('[data-stream]').allTextContents()).toEqual(['last run']);
    await expect.poll(() => unit.openLogStreams('logger')).toBe(1);
    unit.breakLogStreams('logger');
    const failure = () => box().locator('#project-logs-error');
    await expect.poll(() => failure().count()).toBe(1);
    expect(await box().locator('[data-stream]').allTextContents()).toEqual(['last run']);
    expect(await box().evaluate((el) => el.lastElementChild?.id)).toBe('project-logs-error');
    await dialog.getByRole('button', { name: 'Copy' }).click();
    await expect.poll(() => toasts(app)).toContainEqual(expect.stringContaining('NotAllowedError'));

    await app.page.keyboard.press('Escape');
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    unit.appendLog('logger', 'stderr', 'second run');
    dialog = await openDialog(app, 'Logger', 'View logs');
    await expect
      .poll(() => box().locator('[data-stream]').allTextContents())
      .toEqual(['last run', 'second run']);
    expect(await failure().count()).toBe(0);
    await app.page.keyboard.press('Escape');
    await expect.poll(() => unit.openLogStreams('logger')).toBe(0);
    expect(unit.requestsTo('/management/projects/logger/logs/stream')).toHaveLength(2);
  });
});

describe('projects page under switching units, late answers and long lists', () => {
  test('the guide opens its download links through the URL opener', async ({ app, unit }) => {
    app.host.handle('host:opener.open_url', () => null);
    identify(unit, { firmware_version: '0.2.3' });
    await openProjects(app, unit, { listening: false, installed: () => false });
    const guide = app.page.locator('#remote-project-guide');
    const popups: string[] = [];
    app.page.context().on('page', (page) => popups.push(page.url()));
    for (const label of ['Node.js', 'Visual Studio Code']) {
      await guide.getByRole('link', { name: label }).click();
    }
    const opened = () =>
      app.host.calls.filter((c) => c.cmd === 'host:opener.open_url').map((c) => c.args.url);
    await expect
      .poll(opened)
      .toEqual(['https://nodejs.org/en/download', 'https://code.visualstudio.com/download']);
    expect(popups).toEqual([]);
    expect(app.path()).toBe('/projects');
  });

  test.for([
    { late: 'list', what: 'a late list' },
    { late: 'failure', what: 'a late failed read' },
    { late: 'event read', what: 'a late project read started by an event' },
  ] as const)(
    'after switching units, $what of the unit left is dropped',
    async ({ late }, { app, unit, units }) => {
      app.allowConsoleError(/status of 503/);
      const second = identify(await units.start(), {
        hostname: 'KX4816Q-000456',
        serial_number: '5829147000456',
      });
      unit.state.addProject(makeProject('Alpha'));
      second.state.addProject(makeProject('Beta'));
      let release = () => {};
      const until = new Promise<void>((resolve) => (release = resolve));
      const held = late === 'event read' ? '/management/projects/late' : '/management/projects';
      if (late === 'list') unit.script('GET', held, { until, times: 1 });
      if (late === 'failure') {
        unit.script('GET', held, {
          until,
          status: 503,
          body: { code: 'SERVICE_UNAVAILABLE', message: 'Engine down', suggestion: '', path: '' },
          times: 1,
        });
      }
      let announced = [recordOf(unit)];
      await openProjects(app, unit, { listening: late === 'event read' });
      await announce(app, () => announced);
      if (late === 'event read') {
        await expect.poll(() => status(app, 'Alpha')).toBe('Idle');
        unit.script('GET', held, { until, times: 1 });
        unit.state.addProject(makeProject('Late'));
        unit.pushEvent('management.project', {
          change: 'state_changed',
          id: 'late',
          state: 'created',
        });
      }
      await expect.poll(() => unit.requestsTo(held).length).toBe(1);

      announced = [recordOf(unit), recordOf(second)];
      await switchTo(app, 'KX4816Q #000456');
      await expect.poll(() => status(app, 'Beta')).toBe('Idle');
      const answered = app.page.waitForResponse((r) =>
        r.url().endsWith(`${unit.address}/v0${held}`),
      );
      release();
      await answered;
      // A moment for the page to handle the late answer.
      await app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
      const names = async () =>
        (await app.page.locator('tbody [data-project-name]').allTextContents()).map((t) =>
          t.trim(),
        );
      expect(await names()).toEqual(['Beta']);
      expect(await app.page.locator('#projects-error').count()).toBe(0);

      // The row actions work on the selected unit's projects.
      await row(app, 'Beta').getByRole('button', { name: 'Run (normal)' }).click();
      await expect.poll(() => status(app, 'Beta')).toBe('Running');
      expect(sent(unit, 'POST')).toEqual([]);
    },
  );

  test.for([
    { dialog: 'Manage public keys', field: '#project-keys', path: 'authorized_keys' },
    { dialog: 'Startup command', field: '#startup-command', path: '' },
  ] as const)(
    '$dialog: reopening clears the abandoned edit; a failed load keeps Save disabled',
    async ({ dialog: name, field, path }, { app, unit }) => {
      app.allowConsoleError(/status of 503/);
      unit.state.addProject(makeProject('Py', { command: 'python main.py' }));
      unit.state.authorizedKeys.set('py', ['ssh-ed25519 AAAAkept me@pc']);
      await openProjects(app, unit);
      let dialog = await openDialog(app, 'Py', name, true);
      const input = () => dialog.locator(field);
      await expect.poll(() => input().inputValue()).not.toBe('');
      await input().fill('abandoned edit');
      await app.page.keyboard.press('Escape');
      await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);

      const loaded = `/management/projects/py${path ? `/${path}` : ''}`;
      unit.script('GET', loaded, {
        status: 503,
        body: { code: 'SERVICE_UNAVAILABLE', message: 'Engine down', suggestion: '', path: '' },
        times: 1,
      });
      dialog = await openDialog(app, 'Py', name, true);
      await expect
        .poll(() => toasts(app))
        .toContainEqual(expect.stringMatching(/^Error: Engine down/));
      expect(await input().inputValue()).toBe('');
      expect(await dialog.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
      expect(sent(unit, 'PUT')).toEqual([]);
    },
  );

  test('with more than ten projects an event keeps an open dialog and its row in view', async ({
    app,
    unit,
  }) => {
    const names = Array.from({ length: 12 }, (_, i) => `P${String(i + 1).padStart(2, '0')}`);
    for (const name of names) {
      unit.state.addProject(
        makeProject(name, {
          ports: [{ host: 8000 + names.indexOf(name), container: 80, proto: 'tcp' }],
        }),
      );
    }
    await openProjects(app, unit);
    await expect.poll(() => row(app, 'P01').count()).toBe(1);
    await app.page.getByRole('button', { name: 'Next' }).click();
    const dialog = await openDialog(app, 'P11', 'Ports');
    const hosts = () => dialog.locator('#port-mappings tbody tr').count();
    await expect.poll(hosts).toBe(1);
    await dialog.getByRole('button', { name: 'Remove mapping' }).click();
    await expect.poll(() => dialog.textContent()).toContain('No ports published yet.');

    unit.pushEvent('management.project', { change: 'renamed', id: 'p01', name: 'P01 renamed' });
    await expect.poll(() => row(app, 'P01').count()).toBe(0); // still on page 2
    expect(await row(app, 'P11').count()).toBe(1);
    expect(await dialog.textContent()).toContain('No ports published yet.');

    // A row above goes: the open row moves to page 1, and the table with it.
    unit.state.projects.delete('p02');
    unit.pushEvent('management.project', { change: 'state_changed', id: 'p02', state: 'removed' });
    await expect.poll(() => row(app, 'P01 renamed').count()).toBe(1);
    expect(await row(app, 'P11').count()).toBe(1);
    expect(await app.page.getByRole('dialog').count()).toBe(1);
    expect(await dialog.textContent()).toContain('No ports published yet.');

    await app.page.keyboard.press('Escape');
    await expect.poll(() => app.page.getByRole('dialog').count()).toBe(0);
    await app.page.getByRole('button', { name: 'Next' }).click();
    await expect.poll(() => row(app, 'P12').count()).toBe(1);
    unit.pushEvent('management.project', { change: 'renamed', id: 'p12', name: 'P12 renamed' });
    await expect.poll(() => row(app, 'P01 renamed').count()).toBe(1);
  });

  test.for([
    {
      what: 'a host service failure',
      failing: 'read_local_ssh_pubkeys' as const,
      start: async (app: App) => {
        const dialog = await openDialog(app, 'Dev', 'Manage public keys', true);
        await dialog.getByRole('button', { name: 'Add local keys' }).click();
      },
      message: 'No readable key files in /home/me/.ssh',
      toast: 'No readable key files in /home/me/.ssh',
    },
    {
      what: 'the URL opener',
      failing: 'host:opener.open_url' as const,
      start: async (app: App) => {
        await row(app, 'Dev').getByRole('button', { name: 'Open in VS Code' }).click();
      },
      message: 'No handler for vscode URLs',
      toast: 'Failed to open VS Code: No handler for vscode URLs',
    },
  ])(
    'a toast shows the core error text of $what unchanged',
    async ({ failing, start, message, toast }, { app, unit }) => {
      app.host
        .handle('read_local_ssh_pubkeys', () => [])
        .handle('wait_for_port', () => true)
        .handle(failing, () => {
          throw new Error(message);
        });
      unit.state.addProject(
        makeProject('Dev', {
          state: 'running',
          mode: 'development',
          ports: [{ host: 2222, container: 22, proto: 'tcp' }],
        }),
      );
      await openProjects(app, unit);
      await expect.poll(() => row(app, 'Dev').count()).toBe(1);
      await start(app);
      await expect.poll(() => toasts(app)).toEqual([toast]);
    },
  );

  test('the create dialog reopens without the failure of an attempt closed while it ran', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/status of 409/);
    unit.state.addProject(makeProject('Taken'));
    await openProjects(app, unit);
    let release = () => {};
    const until = new Promise<void>((resolve) => (release = resolve));
    unit.script('POST', '/management/projects', {
      until,
      status: 409,
      body: { code: 'CONFIGURATION_CONFLICT', message: 'Name taken', suggestion: '', path: '' },
      times: 1,
    });
    const create = app.page.getByRole('button', { name: 'Create standalone project' });
    await create.click();
    let dialog = app.page.getByRole('dialog');
    await dialog.locator('#project-name').fill('Taken');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await expect.poll(() => unit.requestsTo('/management/projects').length).toBeGreaterThan(0);
    await app.page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    const answered = app.page.waitForResponse(
      (r) => r.request().method() === 'POST' && r.url().endsWith('/v0/management/projects'),
    );
    release();
    await answered;
    await app.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));

    await create.click();
    dialog = app.page.getByRole('dialog');
    await expect.poll(() => dialog.count()).toBe(1);
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await dialog.locator('#project-name').getAttribute('aria-invalid')).toBe('false');
    expect(await dialog.locator('#project-name').inputValue()).toBe('');
  });
});

/** The core's discovered list from now on reads `announced`. */
async function announce(app: App, announced: () => unknown[]): Promise<void> {
  app.host.handle('get_discovered_kx4800', () => announced());
}

/** Chooses a unit in the device switcher once the frame lists it. */
async function switchTo(app: App, label: string): Promise<void> {
  const trigger = app.page.locator('#device-switcher-trigger');
  const entry = app.page.locator('[data-command-item]:not([data-disabled])', { hasText: label });
  await expect
    .poll(async () => {
      await app.host.emit('kx4800-devices-updated');
      if ((await app.page.locator('[data-command-list]').count()) === 0) await trigger.click();
      return entry.count();
    })
    .toBe(1);
  await entry.click();
  await expect.poll(() => trigger.textContent()).toContain(label);
}
