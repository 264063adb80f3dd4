import { makeProject } from '../../../tests/fake-unit/server.js';
import type { FakeUnit } from '../../../tests/fake-unit/server.js';
import { describe, expect, test, type App } from './harness/app';
import { identify, recordOf, shellCore } from './harness/shell';

/** Opens the projects page with the fake unit selected. */
async function openProjects(app: App, unit: FakeUnit): Promise<void> {
  await shellCore(app, { discovered: () => [recordOf(unit)] });
  await app.goto('/projects');
  await expect
    .poll(async () => {
      await app.host.emit('kx4800-devices-updated');
      return app.page.locator('#device-switcher-trigger').textContent();
    })
    .toContain('KX4816Q #000123');
}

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
    app.host.handle('is_program_installed', (args) => args?.program === 'node');
    identify(unit, { firmware_version: '0.2.3' });
    await openProjects(app, unit);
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
    app.host.handle('is_program_installed', () => true);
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
    app.host.handle('is_program_installed', () => true);
    unit.state.addProject(
      makeProject('Web', { ports: [{ host: 8080, container: 80, proto: 'tcp' }] }),
    );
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
    app.host.handle('is_program_installed', () => true);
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
    app.host.handle('is_program_installed', () => true);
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
    app.host.handle('is_program_installed', () => true);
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
});
