import type { FakeUnit } from '../../../tests/fake-unit/server.js';
import { describe, expect, test, type App } from './harness/app';
import { screenshot } from './harness/screenshot';
import { identify, manifest, recordOf, shellCore } from './harness/shell';

const trigger = '#device-switcher-trigger';
const button = (app: App, name: string) => app.page.getByRole('button', { name, exact: true });
const identity = (app: App) => app.page.locator('[data-identity]').textContent();
const calibrationAsked = (unit: FakeUnit) =>
  unit.requests.filter((r) => r.apiPath === '/management/calibration/state').length;

/** Opens Settings with the given units announced and waits until one is selected. */
async function openSettings(app: App, units: FakeUnit[], version = '0.0.1') {
  await shellCore(app, {
    discovered: () => units.map((u) => recordOf(u)),
    manifest: { ...manifest, version },
  });
  await app.goto('/settings');
  if (units.length === 0) return;
  await expect
    .poll(async () => {
      await app.host.emit('kx4800-devices-updated');
      return app.page.locator(trigger).textContent();
    })
    .toMatch(/KX4816Q #\d{6}/);
}

describe('settings page', () => {
  test('with no unit: placeholders, hints in both cards, only the theme works', async ({ app }) => {
    await openSettings(app, []);
    await expect
      .poll(() => app.page.getByText('Select a device to access all features').count())
      .toBe(2);
    expect(await app.page.getByText('No device selected').count()).toBe(0); // a loading row
    expect(await button(app, 'Manual update').count()).toBe(0);
    expect(await button(app, 'Update firmware').count()).toBe(0);

    const dark = () => app.page.evaluate(() => document.documentElement.classList.contains('dark'));
    const before = await dark();
    await button(app, 'Toggle theme').click();
    await expect.poll(dark).toBe(!before);
    await button(app, 'Toggle theme').click();
    await expect.poll(dark).toBe(before);
  });

  test('shows the unit as it reported itself, offers the update and sets the clock', async ({
    app,
    unit,
  }) => {
    identify(unit, {
      disk_used: 12_345_678_901,
      docker_used: 2_345_678_901,
      disk_total: 31_000_000_000,
      ram_total: undefined,
      cpu_temperature: 47,
    });
    await openSettings(app, [unit], '9.0.0');
    await expect
      .poll(() => identity(app))
      .toMatch(/^Version 1\.4\.0 \(commit 0123abcd\)\s*·\s*Hardware v2\s*·\s*Not calibrated$/);
    expect(await app.page.locator('p', { hasText: /^KX4816Q #000123$/ }).count()).toBe(1);
    expect(await app.page.locator('[data-usage-bar="Disk usage"]').textContent()).toContain(
      '12.3 GB / 31 GB',
    );
    expect(await app.page.locator('[data-usage-bar="RAM usage"]').count()).toBe(0);
    expect(await app.page.locator('[data-temperature]').textContent()).toBe('47.0 °C');

    const system = app.page.locator('[data-segment="System"]');
    expect(await system.getAttribute('aria-label')).toBe('System: 10.0 GB');
    const width = await system.evaluate(
      (el) => el.getBoundingClientRect().width / el.parentElement!.getBoundingClientRect().width,
    );
    expect(width).toBeCloseTo(0.3226, 2);
    await system.hover();
    await expect
      .poll(async () => (await app.page.locator('[data-tooltip-content]').textContent())?.trim())
      .toBe('System: 10.0 GB');

    expect(await button(app, 'Update firmware').count()).toBe(1);
    expect(await app.page.locator('[data-highlight]').count()).toBe(1);

    await button(app, 'Update time').click();
    await expect
      .poll(() => unit.requests.filter((r) => r.method === 'POST').map((r) => r.apiPath))
      .toContain('/management/datetime');
  });

  test('a calibration answer that arrives after switching units is dropped', async ({
    app,
    unit,
    units,
  }) => {
    const other = identify(await units.start(), {
      hostname: 'KX4816Q-000456',
      serial_number: '5829147000456',
    });
    for (const u of [unit, other]) {
      u.state.calibrationState = {
        ...u.state.calibrationState,
        calibrated_at: '2026-03-04T10:00:00Z',
      };
    }
    await openSettings(app, [unit, other]);
    const first = (await app.page.locator(trigger).textContent())!.includes('000123')
      ? unit
      : other;
    const second = first === unit ? other : unit;
    await expect.poll(() => identity(app)).toContain('Calibrated ');

    // The first unit's next answer comes late and says something else.
    first.state.calibrationState = { ...first.state.calibrationState, calibrated_at: null };
    first.script('GET', '/management/calibration/state', { delayMs: 1500 });
    second.script('GET', '/management/calibration/state', { hang: true });
    const switchTo = async (label: string) => {
      await app.page.locator(trigger).click();
      await app.page.locator('[data-command-item]', { hasText: label }).click();
      await expect.poll(() => app.page.locator(trigger).textContent()).toContain(label);
    };
    const asked = calibrationAsked(first);
    await switchTo(second === unit ? 'KX4816Q #000123' : 'KX4816Q #000456');
    await switchTo(first === unit ? 'KX4816Q #000123' : 'KX4816Q #000456');
    await expect.poll(() => calibrationAsked(first)).toBe(asked + 1);
    await switchTo(second === unit ? 'KX4816Q #000123' : 'KX4816Q #000456');
    await new Promise((resolve) => setTimeout(resolve, 2500));
    // The late "not calibrated" answer of the first unit must not show under the second.
    expect(await app.page.locator('[data-calibration]').count()).toBe(0);
  });
});

describe('firmware update dialog', () => {
  test('automatic update: stream, install (Escape ignored), reboot, reconnect, confirmed', async ({
    app,
    unit,
  }) => {
    // The reconnect also tries the unit's host on 8080 and 80, where nothing listens.
    app.allowConsoleError(/ERR_CONNECTION_REFUSED/);
    unit.state.installStep = 20;
    unit.state.firmwareUpdate.pendingPolls = 1;
    const progress: unknown[] = [];
    app.host.handle('stream_firmware_from_cdn', async (args) => {
      progress.push(args);
      await app.host.send(args.onProgress, { event: 'Progress', data: { sent: 1, total: 200 } });
      await fetch(String(args.deviceUrl), {
        method: 'POST',
        headers: { 'X-Bundle-Filename': String(args.filename) },
        body: 'bundle',
      });
      await app.host.send(args.onProgress, { event: 'Finished' });
      return null;
    });
    app.host.handle('cancel_firmware_upload', () => null);
    await openSettings(app, [unit], '9.0.0');
    await button(app, 'Update firmware').click();
    const dialog = app.page.getByRole('dialog');
    await expect
      .poll(() => dialog.locator('[data-versions]').textContent())
      .toMatch(/Update from\s+1\.4\.0\s+to\s+1\.5\.0/);
    expect(progress).toEqual([
      expect.objectContaining({
        cdnUrl: manifest.url,
        deviceUrl: `http://${unit.address}/v0/management/update/upload`,
        filename: 'kx4800-9.0.0.raucb',
      }),
    ]);

    await button(app, 'Install').click();
    await expect.poll(() => dialog.locator('[data-percent]').count()).toBe(1);
    await app.page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(1);
    await expect
      .poll(() => dialog.getByText('Installation complete. Reboot to apply the update.').count())
      .toBe(1);

    await button(app, 'Reboot now').click();
    await expect
      .poll(() => dialog.locator('[data-done]').textContent(), { timeout: 30_000 })
      .toContain('Successfully updated to v1.5.0');
    expect(unit.state.reboots).toBe(1);
  });

  test('each stage shows its texts, in both themes', async ({ app, unit }) => {
    app.allowConsoleError(/ERR_CONNECTION_REFUSED|Upload failed/);
    let release = () => {};
    app.host
      .handle('host:dialog.open', () => '/home/op/kx4800-9.0.0.raucb')
      .handle('upload_firmware', () =>
        Promise.reject(new Error('Server returned 409 Conflict: busy')),
      )
      .handle('cancel_firmware_upload', () => null)
      .handle('stream_firmware_from_cdn', async (args) => {
        await app.host.send(args.onProgress, { event: 'Progress', data: { sent: 37, total: 100 } });
        await new Promise<void>((resolve) => (release = resolve));
        await fetch(String(args.deviceUrl), { method: 'POST', body: 'bundle' });
        return null;
      });
    await openSettings(app, [unit], '9.0.0');
    await expect.poll(() => identity(app)).toContain('Version 1.4.0');
    await screenshot(app, 'settings');

    const dialog = app.page.getByRole('dialog');
    const inDialog = { fullPage: false };
    const shown = async () => (await dialog.innerText()).replace(/\s+/g, ' ');
    await button(app, 'Manual update').click();
    await expect.poll(shown).toContain('Upload a .raucb bundle from your computer');
    await screenshot(app, 'firmware-select-file', inDialog);
    await button(app, 'Upload file').click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toContain('409 Conflict: busy');
    expect(await shown()).toContain('Upload a .raucb bundle from your computer');
    await screenshot(app, 'firmware-upload-failed', inDialog);
    await button(app, 'Close').click();
    await expect.poll(() => dialog.count()).toBe(0);

    await button(app, 'Update firmware').click();
    await expect.poll(shown).toContain('Downloading & uploading... 37% complete');
    await screenshot(app, 'firmware-uploading', inDialog);
    release();
    await expect.poll(shown).toMatch(/Update from 1\.4\.0 to 1\.5\.0 Cancel Install/);
    await screenshot(app, 'firmware-confirm', inDialog);

    unit.state.installStep = 1; // a hundred polls: long enough to look at
    await button(app, 'Install').click();
    await expect.poll(shown).toMatch(/Installing [1-9]\d?% complete/);
    await screenshot(app, 'firmware-installing', inDialog);
    unit.state.installStep = 100;
    await expect.poll(shown).toContain('Installation complete. Reboot to apply the update.');
    await screenshot(app, 'firmware-reboot', inDialog);

    unit.state.firmwareUpdate.rebootMs = 3000;
    unit.state.firmwareUpdate.pendingPolls = 1000;
    await button(app, 'Reboot now').click();
    await expect.poll(shown).toContain('Waiting for device to reboot...');
    await screenshot(app, 'firmware-verifying', inDialog);
    await expect
      .poll(shown, { timeout: 30_000 })
      .toContain('Confirming the update on the device...');
    await screenshot(app, 'firmware-confirming', inDialog);
    unit.state.firmwareUpdate.pendingPolls = 0;
    await expect.poll(shown, { timeout: 10_000 }).toContain('Successfully updated to v1.5.0');
    await screenshot(app, 'firmware-done', inDialog);
  });

  test('Escape during a manual upload cancels the transfer and closes', async ({ app, unit }) => {
    app.host
      .handle('host:dialog.open', () => '/home/op/kx.raucb')
      .handle('upload_firmware', () => new Promise(() => {}))
      .handle('cancel_firmware_upload', () => null);
    await openSettings(app, [unit]);
    await button(app, 'Manual update').click();
    await button(app, 'Upload file').click();
    const dialog = app.page.getByRole('dialog');
    await expect.poll(() => dialog.locator('[data-status]').textContent()).toBe('Uploading...');
    await app.page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(app.host.calls.some((c) => c.cmd === 'cancel_firmware_upload')).toBe(true);
  });
});
