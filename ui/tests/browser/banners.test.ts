import { describe, expect, test } from './harness/app';
import { identify, manifest, recordOf, shellCore } from './harness/shell';

const dot = '[aria-label="Firmware update available"]';
const toast = '[data-sonner-toast]';

describe('session-holder banner', () => {
  test.for([
    [
      { active: true, label: 'interface calibration', kind: 'remote' },
      'interface calibration',
      '(remote)',
    ],
    [{ active: true, label: 'blinky' }, 'blinky', '()'],
  ] as const)('%j shows its holder', async ([session, label, kind], { app, unit }) => {
    unit.state.session = { ...session };
    await shellCore(app, { discovered: () => [recordOf(unit)] });
    await app.goto('/projects');
    const banner = app.page.getByRole('status').filter({ hasText: 'This device is controlled by' });
    const line = async () => (await banner.textContent())?.replace(/\s+/g, ' ').trim();
    await expect.poll(line).toBe(`This device is controlled by ${label} ${kind}`);
    expect(await banner.locator('.font-semibold').textContent()).toBe(label);
  });

  test("follows the unit's session events; an inactive session shows no banner", async ({
    app,
    unit,
  }) => {
    unit.state.session = { active: false, label: 'ignored', kind: 'remote' };
    await shellCore(app, { discovered: () => [recordOf(unit)] });
    await app.goto('/projects');
    await expect.poll(() => unit.eventClients).toBe(1);
    const banner = app.page.getByText('This device is controlled by');
    expect(await banner.count()).toBe(0);
    unit.pushEvent('session.state', { active: true, label: 'my-project', kind: 'project' });
    await expect.poll(() => banner.count()).toBe(1);
    unit.pushEvent('session.state', { active: false });
    await expect.poll(() => banner.count()).toBe(0);
  });
});

describe('firmware update news', () => {
  test('raises the toast once per run; the dot follows each out-of-date selection', async ({
    app,
    unit,
    units,
  }) => {
    const second = identify(await units.start(), {
      hostname: 'KX4816Q-000456',
      serial_number: '5829147000456',
    });
    await shellCore(app, { discovered: () => [recordOf(unit), recordOf(second)], manifest });
    await app.goto('/projects');
    await expect.poll(() => app.page.locator(toast).count()).toBe(1);
    const text = await app.page.locator(toast).textContent();
    expect(text).toContain('Firmware update available');
    expect(text).toContain('A newer device firmware is available.');
    expect(text).toContain('Open Settings →');
    await expect.poll(() => app.page.locator(dot).count()).toBe(1);

    await app.page.locator(`${toast} a`).click();
    await app.page.waitForURL('**/settings');
    await expect.poll(() => app.page.locator(toast).count()).toBe(0);

    // Choosing the other out-of-date unit keeps the dot but raises no second toast.
    const trigger = app.page.locator('#device-switcher-trigger');
    const chosen = (await trigger.textContent())!.trim();
    await trigger.click();
    const other = app.page.locator('[data-command-item]:not([data-selected])').filter({
      hasNotText: chosen,
    });
    await other.first().click();
    await expect.poll(async () => (await trigger.textContent())?.trim()).not.toBe(chosen);
    await expect.poll(() => app.page.locator(dot).count()).toBe(1);
    await app.page.waitForTimeout(300);
    expect(await app.page.locator(toast).count()).toBe(0);
    expect(await app.page.locator(dot).count()).toBe(1);
  });

  test.for([
    ['the unit is up to date', { ...manifest, version: '1.4.0' }],
    ['the manifest request fails', 'error sending request'],
  ] as const)('no toast and no dot when %s', async ([, answer], { app, unit }) => {
    await shellCore(app, { discovered: () => [recordOf(unit)], manifest: answer });
    await app.goto('/projects');
    await expect
      .poll(() => app.host.calls.some((c) => c.cmd === 'fetch_server_firmware_manifest'))
      .toBe(true);
    await expect
      .poll(() => app.page.locator('#device-switcher-trigger').textContent())
      .toContain('#000123');
    await app.page.waitForTimeout(300);
    expect(await app.page.locator(toast).count()).toBe(0);
    expect(await app.page.locator(dot).count()).toBe(0);
  });
});

describe('early-revision notice', () => {
  test('opens for an early unit, ignores Escape and outside clicks, and stays hidden once dismissed', async ({
    app,
    unit,
  }) => {
    identify(unit, { hostname: 'KX4816Q-000007', serial_number: '5829147000007' });
    await shellCore(app, { discovered: () => [recordOf(unit)] });
    app.host.handle('host:opener.open_url', () => null);
    await app.goto('/projects');
    const dialog = app.page.getByRole('dialog');
    await expect.poll(() => dialog.count()).toBe(1);
    expect(await dialog.textContent()).toContain('Hardware update needed: Please contact');
    expect(await dialog.getByRole('button').allTextContents()).toEqual([
      'I understand, hide this message',
    ]);
    await expect
      .poll(() => app.page.evaluate(() => document.activeElement?.textContent?.trim()))
      .toBe('I understand, hide this message');

    await app.page.keyboard.press('Escape');
    await app.page.mouse.click(5, 5);
    await app.page.waitForTimeout(300);
    expect(await dialog.count()).toBe(1);

    await dialog.getByRole('link').first().click();
    await expect
      .poll(() => app.host.calls.find((c) => c.cmd === 'host:opener.open_url')?.args)
      .toEqual({
        url: expect.stringMatching(/^mailto:[^@]+@[^@]+$/),
      });
    expect(app.path()).toBe('/projects');

    await dialog.getByRole('button', { name: 'I understand, hide this message' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    // A rescan gives a new handle on the same unit: the notice stays hidden.
    await app.host.emit('kx4800-devices-updated');
    await app.page.waitForTimeout(500);
    expect(await dialog.count()).toBe(0);
  });
});
