import { describe, expect, test } from './harness/app';
import { identify, recordOf, shellCore } from './harness/shell';

const trigger = '#device-switcher-trigger';
// Waits that span several 1 s health checks; a loaded machine runs them late.
const checks = { timeout: 30_000 };

describe('device switcher', () => {
  test('selects the only unit at once; its label replaces "Discovering devices"', async ({
    app,
    unit,
  }) => {
    let announced: unknown[] = [];
    await shellCore(app, { discovered: () => announced });
    await app.goto('/projects');
    const button = app.page.locator(trigger);
    await expect.poll(() => button.textContent()).toContain('Discovering devices');
    expect(await button.getAttribute('role')).toBe('combobox');
    expect(await button.getAttribute('aria-label')).toBe('Select a device');

    announced = [recordOf(unit)];
    // Emitted until the frame has subscribed (the last step of its start chain).
    await expect
      .poll(async () => {
        await app.host.emit('kx4800-devices-updated');
        return button.textContent();
      })
      .toContain('KX4816Q #000123');
  });

  test('lists booting units apart, marks the selected unit, and returns focus on choosing', async ({
    app,
    unit,
    units,
  }) => {
    const second = identify(await units.start(), {
      hostname: 'KX4816Q-000456',
      serial_number: '5829147000456',
    });
    const silent = { ips: ['127.0.0.1'], hostname: 'KX4816Q-000789', port: 9 };
    app.allowConsoleError(/Failed to load resource/);
    await shellCore(app, { discovered: () => [recordOf(unit), recordOf(second), silent] });
    await app.goto('/projects');
    const button = app.page.locator(trigger);
    await expect.poll(() => button.textContent()).toMatch(/KX4816Q #000(123|456)/);

    await button.click();
    expect(await button.getAttribute('aria-expanded')).toBe('true');
    const list = app.page.locator('[data-command-list]');
    await expect.poll(() => list.textContent()).toContain('Booting');
    const booting = app.page.locator('[data-command-item][data-disabled]');
    expect((await booting.allTextContents()).map((t) => t.trim())).toEqual(['KX4816Q-000789']);

    const entry = (label: string) =>
      app.page.locator('[data-command-item]:not([data-disabled])', { hasText: label });
    const otherLabel = (await button.textContent())!.includes('000123')
      ? 'KX4816Q #000456'
      : 'KX4816Q #000123';
    await entry(otherLabel).click();
    await expect.poll(() => button.textContent()).toContain(otherLabel);
    expect(await button.getAttribute('aria-expanded')).toBe('false');
    await expect
      .poll(() => app.page.evaluate(() => document.activeElement?.id))
      .toBe('device-switcher-trigger');

    await button.click();
    const checkVisible = (label: string) =>
      entry(label)
        .locator('svg')
        .evaluate((svg) => getComputedStyle(svg).opacity);
    expect(await checkVisible(otherLabel)).toBe('1');
    await app.page.keyboard.type('nothing like it');
    await expect.poll(() => list.textContent()).toContain('No device found.');
  });

  test('a unit that stops answering moves to "Booting" after three checks and comes back', async ({
    app,
    unit,
  }) => {
    app.allowConsoleError(/Failed to load resource/);
    await shellCore(app, { discovered: () => [recordOf(unit)] });
    await app.goto('/projects');
    const button = app.page.locator(trigger);
    await expect.poll(() => button.textContent()).toContain('KX4816Q #000123');

    unit.script('GET', '/management/info', { status: 503, body: 'rebooting' });
    await expect.poll(() => button.textContent(), checks).toContain('Discovering devices');
    await button.click();
    await expect
      .poll(() => app.page.locator('[data-command-item][data-disabled]').allTextContents())
      .toEqual([expect.stringContaining('KX4816Q-000123')]);
    await app.page.keyboard.press('Escape');

    unit.clearScripts();
    await expect.poll(() => button.textContent(), checks).toContain('KX4816Q #000123');
  });

  test('a lost unit the core no longer announces is forgotten', async ({ app, unit }) => {
    app.allowConsoleError(/Failed to load resource/);
    let announced = [recordOf(unit)];
    await shellCore(app, { discovered: () => announced });
    await app.goto('/projects');
    const button = app.page.locator(trigger);
    await expect.poll(() => button.textContent()).toContain('KX4816Q #000123');
    announced = [];
    unit.script('GET', '/management/info', { status: 503, body: 'gone' });
    await expect.poll(() => button.textContent(), checks).toContain('Discovering devices');
    await button.click();
    await expect
      .poll(() => app.page.locator('[data-command-list]').textContent())
      .toContain('No device found.');
  });
});
