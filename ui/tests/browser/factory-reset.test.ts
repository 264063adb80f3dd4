import { once } from 'node:events';
import type { FakeUnit } from '../../../tests/fake-unit/server.js';
import { describe, expect, test, type App } from './harness/app';
import { screenshot } from './harness/screenshot';
import { identify, recordOf, shellCore } from './harness/shell';

const trigger = '#device-switcher-trigger';
const resetPath = '/management/factory_reset';
const serialInput = (app: App) => app.page.locator('#factory-reset-serial');
const submit = (app: App) => app.page.locator('form button[type="submit"]');
const status = (app: App) => app.page.locator('[data-reset-status]');
const context = (app: App) => app.page.locator('#factory-reset-context');
const help = (app: App) => app.page.locator('#factory-reset-serial-help');
const text = async (locator: { innerText(): Promise<string> }) =>
  (await locator.innerText()).replace(/\s+/g, ' ').trim();

// Waits across a reboot and the shell's 1 s checks; a loaded machine runs them late.
const returning = { timeout: 45_000 };

/**
 * Opens the page with the core announcing `announced()` and, unless `selectedLabel` is
 * undefined, waits until that unit is selected. Bare unit host names never leave the browser:
 * the test reaches them through `forwardBareName` or not at all.
 */
async function openPage(
  app: App,
  announced: () => unknown[],
  selectedLabel: string | null = 'KX4816Q #000123',
): Promise<void> {
  await shellCore(app, { discovered: announced });
  await app.page.route(/^http:\/\/kx4816q-\d{6}(:\d+)?\//i, (route) => route.abort());
  // The event stream of a unit opened there stays silent instead of looking the name up.
  await app.page.routeWebSocket(/^ws:\/\/kx4816q-\d{6}(:\d+)?\//i, () => {});
  app.allowConsoleError(/^Failed to load resource|^WebSocket connection to 'ws:\/\/127\.0\.0\.1/);
  await app.goto('/factory-reset');
  if (selectedLabel === null) return;
  await expect
    .poll(async () => {
      await app.host.emit('kx4800-devices-updated');
      return app.page.locator(trigger).textContent();
    })
    .toContain(selectedLabel);
}

/** Lets the page reach `hostname`:8080 at the fake unit, as a resolving name would. */
async function forwardBareName(app: App, hostname: string, unit: FakeUnit): Promise<void> {
  await app.page.route(new RegExp(`^http://${hostname}:8080/`, 'i'), async (route) => {
    const url = route
      .request()
      .url()
      .replace(/^http:\/\/[^/]+/, unit.url);
    try {
      await route.fulfill({ response: await route.fetch({ url }) });
    } catch {
      await route.abort();
    }
  });
}

/** The switcher's unit entries, as the list shows them. */
async function switcherEntries(app: App): Promise<string[]> {
  await app.page.locator(trigger).click();
  const entries = await app.page
    .locator('[data-command-item]:not([data-disabled])')
    .allTextContents();
  await app.page.keyboard.press('Escape');
  return entries.map((entry) => entry.trim());
}

/** Keeps the page's unfinished requests where the test can see them. */
function trackFetches(): void {
  const unfinished = new Set<string>();
  (globalThis as { __unfinishedFetches?: Set<string> }).__unfinishedFetches = unfinished;
  const real = globalThis.fetch.bind(globalThis);
  let next = 0;
  globalThis.fetch = async (input, init) => {
    const url = input instanceof Request ? input.url : String(input);
    const entry = `${init?.method ?? 'GET'} ${url} #${next++}`;
    unfinished.add(entry);
    try {
      return await real(input, init);
    } finally {
      unfinished.delete(entry);
    }
  };
}

/**
 * Moves the page's clock on in steps shorter than a request's 1 s time-out, each once the
 * page's requests have their answers (the hanging reset request aside): time that passed while
 * the fake unit was still answering would time out the shell's checks and the reopening attempts.
 */
async function advance(app: App, ms: number): Promise<void> {
  const step = 900;
  for (let passed = 0; passed < ms; passed += step) {
    await expect
      .poll(() =>
        app.page.evaluate(() =>
          [...(globalThis as { __unfinishedFetches?: Set<string> }).__unfinishedFetches!].filter(
            (entry) => !entry.startsWith('POST ') || !entry.includes('/factory_reset'),
          ),
        ),
      )
      .toEqual([]);
    await app.page.clock.runFor(Math.min(step, ms - passed));
  }
}

describe('factory reset page', () => {
  test('checks the serial as it is typed; an invalid one cannot be submitted', async ({
    app,
    unit,
  }) => {
    await openPage(app, () => [recordOf(unit)]);
    const input = serialInput(app);
    await expect
      .poll(() => app.page.evaluate(() => document.activeElement?.id))
      .toBe('factory-reset-serial');
    expect(
      await input.evaluate((el: HTMLInputElement) => [
        el.inputMode,
        el.pattern,
        el.maxLength,
        el.placeholder,
      ]),
    ).toEqual(['numeric', '[0-9]*', 13, '5829147000022']);
    expect(await text(context(app))).toContain(
      `KX4816Q #000123 Host ${unit.address} Current serial 5829147000123 Firmware 1.4.0`,
    );
    const hint = '13 digits: 7-digit model prefix + 6-digit serial, e.g. 5829147000022.';
    expect(await text(help(app))).toBe(hint);

    const cases = [
      [
        '582914700002',
        'Serial number must be exactly 13 digits: 7-digit model prefix + 6-digit serial.',
      ],
      ['582914700002x', 'Serial number must contain only digits.'],
      ['1234567000022', 'Unknown model prefix 1234567. Known prefix: 5829147 (KX4816Q).'],
    ];
    for (const [typed, message] of cases) {
      await input.fill(typed!);
      await expect.poll(() => text(help(app))).toBe(message);
      expect(await input.getAttribute('aria-invalid')).toBe('true');
      expect(await help(app).getAttribute('class')).toContain('text-destructive');
      expect(await submit(app).isDisabled()).toBe(true);
      expect(await app.page.locator('#factory-reset-preview').count()).toBe(0);
      await input.press('Enter');
    }
    await input.fill('');
    await expect.poll(() => text(help(app))).toBe(hint);
    expect(await input.getAttribute('aria-invalid')).toBe('false');

    await input.fill('5829147000022');
    await expect
      .poll(() => text(app.page.locator('#factory-reset-preview')))
      .toBe('Expected post-reset hostname: KX4816Q-000022');
    expect(await text(help(app))).toBe(hint);
    expect(await submit(app).isEnabled()).toBe(true);
    expect(await text(submit(app))).toBe('Factory reset selected device');
    expect(await status(app).count()).toBe(0);
    expect(unit.requestsTo(resetPath)).toEqual([]);
    await screenshot(app, 'factory-reset-idle');
  });

  test('without a selected unit the card says so and Enter submits nothing', async ({ app }) => {
    await openPage(app, () => [], null);
    await expect
      .poll(() => text(context(app)))
      .toContain(
        'No device selected Select a device before scanning the target serial number. Select a device to access all features',
      );
    await serialInput(app).fill('5829147000022');
    await expect.poll(() => app.page.locator('#factory-reset-preview').count()).toBe(1);
    expect(await submit(app).isDisabled()).toBe(true);
    await serialInput(app).press('Enter');
    await app.page.waitForTimeout(200);
    expect(await status(app).count()).toBe(0);
    await screenshot(app, 'factory-reset-no-unit');
  });

  test('the unit resets, withdraws, comes back under its new name and is selected', async ({
    app,
    unit,
  }) => {
    unit.state.factoryReset = { reply: 'late', lateMs: 1500, rebootMs: 1000 };
    let announced = [recordOf(unit)];
    // The core's part: the announcement goes with the unit and returns with its new name.
    unit.lifecycle.on('down', () => {
      announced = [];
      void app.host.emit('kx4800-devices-updated').catch(() => {});
    });
    unit.lifecycle.on('up', () => {
      announced = [recordOf(unit)];
      void app.host.emit('kx4800-devices-updated').catch(() => {});
    });
    await openPage(app, () => announced);
    // A scanner types into the field; blanks around the digits do not count.
    await serialInput(app).evaluate((el: HTMLInputElement) => {
      el.value = '  5829147000022 ';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await serialInput(app).press('Enter');

    await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('submitting');
    expect(await text(status(app))).toBe(
      `Starting factory reset Sending the reset request to ${unit.address}. If the device reboots before the HTTP response completes, reconnect verification will continue.`,
    );
    expect(await text(submit(app))).toBe('Starting reset...');
    expect(await serialInput(app).isDisabled()).toBe(true);
    expect(await text(context(app))).toBe(
      `Device context The reset starts from the currently selected device, then verifies the device at its new hostname. Factory reset target KX4816Q-000022 Original host ${unit.address} Submitted serial 5829147000022 Expected hostname KX4816Q-000022`,
    );
    await screenshot(app, 'factory-reset-submitting');

    await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('rebooting');
    expect(await text(status(app))).toBe(
      'Waiting for verified reconnect The reset request was accepted or the device dropped the connection while rebooting. Polling KX4816Q-000022 until it returns.',
    );
    expect(await text(submit(app))).toBe('Waiting for reconnect...');
    await screenshot(app, 'factory-reset-rebooting');
    const [sent] = unit.requestsTo(resetPath);
    expect(sent?.body.toString()).toBe('{"confirm":true,"serial_number":"5829147000022"}');

    await expect
      .poll(() => status(app).getAttribute('data-reset-status'), returning)
      .toBe('verified');
    expect(await text(status(app))).toBe(
      'Factory reset verified Reconnected to KX4816Q-000022 with serial 5829147000022. The device switcher has been updated to the verified device.',
    );
    expect(await text(app.page.locator(trigger))).toBe('KX4816Q #000022');
    expect(await switcherEntries(app)).toEqual(['KX4816Q #000022']);
    expect(await serialInput(app).isDisabled()).toBe(true);
    expect(await submit(app).isDisabled()).toBe(true);
    expect(await text(submit(app))).toBe('Factory reset selected device');
    await screenshot(app, 'factory-reset-verified');
  });

  test.for([
    [
      '409 with a unit error',
      {
        status: 409,
        body: {
          message: 'Calibration runs',
          code: 'CALIBRATING',
          suggestion: 'Stop the run first',
        },
      },
      ['Calibration runs (CALIBRATING)', 'Suggestion: Stop the run first'],
    ],
    [
      '500 with an empty body',
      { status: 500, body: '', headers: { 'Content-Type': 'text/plain' } },
      ['Factory reset request failed with HTTP 500 Internal Server Error'],
    ],
  ] as const)(
    'a refusal (%s) shows the unit’s reason; the operator may submit again',
    async ([name, answer, lines], { app, unit }) => {
      unit.script('POST', resetPath, { ...answer, times: 1 });
      await openPage(app, () => [recordOf(unit)]);
      await serialInput(app).fill('5829147000022');
      await submit(app).click();
      await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('failed');
      const description = status(app).locator('[data-slot="alert-description"]');
      expect(await status(app).locator('[data-slot="alert-title"]').textContent()).toBe(
        'Factory reset did not complete',
      );
      expect(await description.innerText()).toBe(lines.join('\n'));
      expect(await submit(app).isEnabled()).toBe(true);
      expect(await text(app.page.locator(trigger))).toBe('KX4816Q #000123');
      if (name.startsWith('409')) await screenshot(app, 'factory-reset-failed');
    },
  );

  // Some 190 s of page time in short steps, each after the unit answered: slow on a busy machine.
  test('no answer within 10 s leads to rebooting; a unit that never returns times out', async ({
    app,
    unit,
  }) => {
    unit.script('POST', resetPath, { hang: true });
    await app.page.addInitScript(trackFetches);
    // Paused before the page loads: a jump of the clock would fire the time-outs of whatever
    // requests are on their way and lose the unit.
    await app.page.clock.install();
    await app.page.clock.pauseAt(Date.now() + 1000);
    await openPage(app, () => [recordOf(unit)]);
    await serialInput(app).fill('5829147000022');
    await submit(app).click();
    await expect.poll(() => unit.requestsTo(resetPath).length).toBe(1);
    await advance(app, 9999);
    expect(await status(app).getAttribute('data-reset-status')).toBe('submitting');
    await advance(app, 1);
    await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('rebooting');

    // Both watchers look until 180 s have passed; the store's has no I/O and ends first.
    await advance(app, 180_000);
    await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('failed');
    expect(await status(app).locator('[data-slot="alert-description"]').innerText()).toBe(
      'Timed out waiting for KX4816Q-000022 to appear in discovered devices after factory reset.',
    );
    expect(await submit(app).isEnabled()).toBe(true);
    // The shell's loop went on checking the unit all along.
    const checks = unit.requestsTo('/management/info').length;
    await advance(app, 3000);
    await expect.poll(() => unit.requestsTo('/management/info').length).toBeGreaterThan(checks);
  }, 150_000);

  test.for([
    ['by its serial number', false, 'KX4816Q-000999'],
    ['by its host name before one with the serial', true, 'KX4816Q-000022'],
  ] as const)(
    'a unit already open in the shell is found %s',
    async ([, withName, found], { app, unit, units }) => {
      unit.state.factoryReset = { reply: 'drop', lateMs: 0, rebootMs: 600_000 };
      const bySerial = identify(await units.start(), {
        hostname: 'KX4816Q-000999',
        serial_number: '5829147000022',
      });
      const byName = identify(await units.start(), {
        hostname: 'KX4816Q-000022',
        serial_number: '5829147000888',
      });
      const announced = [
        recordOf(unit),
        recordOf(bySerial),
        ...(withName ? [recordOf(byName)] : []),
      ];
      await openPage(app, () => announced, null);
      await expect
        .poll(async () => {
          await app.host.emit('kx4800-devices-updated');
          return (await switcherEntries(app)).length;
        })
        .toBe(announced.length);
      await app.page.locator(trigger).click();
      await app.page.locator('[data-command-item]', { hasText: 'KX4816Q #000123' }).click();
      await expect.poll(() => text(app.page.locator(trigger))).toBe('KX4816Q #000123');

      await serialInput(app).fill('5829147000022');
      await submit(app).click();
      await expect.poll(() => status(app).getAttribute('data-reset-status')).toBe('verified');
      expect(await text(status(app))).toContain(`Reconnected to ${found} with serial`);
      const label = `KX4816Q #${found === 'KX4816Q-000022' ? '000888' : '000022'}`;
      expect(await text(app.page.locator(trigger))).toBe(label);
      // The reset unit's old address is gone; the adopted unit leads the list.
      const entries = await switcherEntries(app);
      expect(entries[0]).toBe(label);
      expect(entries).not.toContain('KX4816Q #000123');
    },
  );

  test('leaving the page does not stop the reset: the unit found later is still adopted', async ({
    app,
    unit,
  }) => {
    unit.state.factoryReset = { reply: 'answer', lateMs: 0, rebootMs: 1500 };
    await openPage(app, () => [recordOf(unit)]);
    await forwardBareName(app, 'KX4816Q-000022', unit);
    await serialInput(app).fill('5829147000022');
    const down = once(unit.lifecycle, 'down');
    await submit(app).click();
    await down;
    await app.page.locator('header a', { hasText: 'Projects' }).click();
    await app.page.waitForURL('**/projects');

    // Nothing but the page's reconnecting watcher knows the new name: no announcement changed.
    await expect.poll(() => text(app.page.locator(trigger)), returning).toBe('KX4816Q #000022');
    expect(await switcherEntries(app)).toEqual(['KX4816Q #000022']);
    expect(unit.requestsTo('/management/info').length).toBeGreaterThan(0);
  });
});
