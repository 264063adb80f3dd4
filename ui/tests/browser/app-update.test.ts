import type { App } from './harness/app';
import { describe, expect, test } from './harness/app';
import { screenshot } from './harness/screenshot';
import { shellCore } from './harness/shell';

const offer = {
  version: '0.6.0',
  date: '2026-01-05T12:00:00Z',
  body: '## Fixes\n\n- Faster scans\n- Uses `minisign`\n\nSee [the notes](https://example.invalid/notes).',
  currentVersion: '0.5.1',
  rawJson: {},
};

const text = async (app: App, selector: string) =>
  ((await app.page.locator(selector).first().textContent()) ?? '').replace(/\s+/g, ' ').trim();

const logged = (app: App) =>
  app.host.calls
    .filter((c) => c.cmd === 'host:log.forward')
    .map((c) => [c.args.level, c.args.message]);

/** Opens the projects page with the boot-time check answering `answer` (or failing with it). */
async function start(app: App, answer: unknown, policy: 'boot' | 'none' = 'boot') {
  await shellCore(app, { policy });
  app.host
    .handle('host:updater.check', () => {
      if (answer instanceof Error) throw answer;
      return answer;
    })
    .handle('host:log.forward', () => null)
    .handle('host:process.restart', () => null);
  await app.goto('/projects');
}

/**
 * Holds the next download-and-install call open; the test sends its progress events and then
 * ends it with `finish` (or fails it with an error text).
 */
function holdInstall(app: App) {
  let channel: unknown;
  let end!: (failure?: string) => void;
  const done = new Promise<void>((resolve, reject) => {
    end = (failure) => (failure === undefined ? resolve() : reject(new Error(failure)));
  });
  app.host.handle('host:updater.download_and_install', async (args) => {
    channel = args.onEvent;
    await done;
    return null;
  });
  return {
    started: () => channel !== undefined,
    send: (event: unknown) => app.host.send(channel, event),
    finish: end,
  };
}

const dialog = (app: App) => app.page.getByRole('dialog');
const buttonTexts = async (app: App) =>
  (await dialog(app).getByRole('button').allTextContents()).map((t) => t.trim());
const percent = (app: App) => text(app, '[data-install-progress] .font-medium');

describe('update check at start', () => {
  test.for([
    ['an offer', offer, 'Update available: 0.6.0 from 2026-01-05T12:00:00Z', true],
    ['no newer version', null, 'No updates available', false],
    [
      'a failing check',
      new Error('request to http://127.0.0.1:9/latest.json failed: Connection refused'),
      'Failed to check for updates: request to http://127.0.0.1:9/latest.json failed: Connection refused',
      false,
    ],
  ] as const)('%s is logged at info before discovery', async ([, answer, line, opens], { app }) => {
    await start(app, answer);
    await expect.poll(() => logged(app)).toEqual([['info', line]]);
    const asked = () => app.host.calls.map((c) => c.cmd);
    await expect.poll(() => asked().includes('get_discovered_kx4800')).toBe(true);
    const order = asked();
    expect(order.indexOf('host:updater.check')).toBeLessThan(
      order.indexOf('get_discovered_kx4800'),
    );
    await app.page.waitForTimeout(300);
    expect(await dialog(app).count()).toBe(opens ? 1 : 0);
    expect(await app.page.locator('[data-sonner-toast]').count()).toBe(0);
  });

  test('with the policy "none" nothing is checked or logged', async ({ app }) => {
    await start(app, offer, 'none');
    await expect
      .poll(() => app.host.calls.some((c) => c.cmd === 'get_discovered_kx4800'))
      .toBe(true);
    await app.page.waitForTimeout(300);
    const asked = app.host.calls.map((c) => c.cmd);
    expect(asked).not.toContain('host:updater.check');
    expect(asked).not.toContain('host:log.forward');
    expect(await dialog(app).count()).toBe(0);
  });
});

describe('update dialog', () => {
  test('describes the offer with its US date and its notes', async ({ app }) => {
    await start(app, offer);
    await expect.poll(() => dialog(app).count()).toBe(1);
    expect(await text(app, '[data-dialog-title]')).toBe('Update Available');
    expect(await text(app, '[data-dialog-description]')).toBe(
      'Version 0.6.0 is now available (released January 5, 2026)',
    );
    const notes = app.page.locator('[data-release-notes]');
    expect(await text(app, '[data-release-notes] > p')).toBe('Release Notes:');
    expect(await notes.locator('li').allTextContents()).toEqual(['Faster scans', 'Uses minisign']);
    const looks = await notes.evaluate((box) => {
      const style = (selector: string) => getComputedStyle(box.querySelector(selector)!);
      return {
        maxHeight: getComputedStyle(box).maxHeight,
        overflow: getComputedStyle(box).overflowY,
        heading: [style('h2').fontSize, style('h2').marginTop, style('h2').fontWeight],
        list: [style('ul').paddingLeft, style('ul').listStyleType],
        code: style('code').fontFamily.includes('monospace'),
        link: style('a').textDecorationLine,
      };
    });
    expect(looks).toEqual({
      maxHeight: '192px',
      overflow: 'auto',
      // The first element of the notes has no top margin; 0.95rem of 16px.
      heading: ['15.2px', '0px', '500'],
      list: ['20px', 'disc'],
      code: true,
      link: 'underline',
    });
    expect(await buttonTexts(app)).toEqual(['Later', 'Install Now', 'Close']);
    await screenshot(app, 'app-update-offer');
  });

  test('an offer without date or body shows neither the parenthesis nor the notes box', async ({
    app,
  }) => {
    await start(app, { version: '0.6.0', currentVersion: '0.5.1', rawJson: {} });
    await expect.poll(() => dialog(app).count()).toBe(1);
    expect(await text(app, '[data-dialog-description]')).toBe('Version 0.6.0 is now available');
    expect(await app.page.locator('[data-release-notes]').count()).toBe(0);
  });

  test('release notes lose script and event-handler markup', async ({ app }) => {
    app.allowConsoleError(/Failed to load resource/);
    const body = [
      '# Hello',
      '<script>window.ranScript = true</script>',
      '<img src="x" onerror="window.ranHandler = true">',
      '<a href="javascript:window.ranLink = true">link</a>',
      '<p onclick="window.ranClick = true">click me</p>',
    ].join('\n\n');
    await start(app, { ...offer, body });
    await expect.poll(() => dialog(app).count()).toBe(1);
    const notes = app.page.locator('[data-release-notes]');
    expect(await text(app, '[data-release-notes] h1')).toBe('Hello');
    await notes.getByText('link').click();
    await notes.getByText('click me').click();
    await app.page.waitForTimeout(300);
    const markup = await notes.innerHTML();
    expect(markup).not.toMatch(/<script|onerror|onclick|javascript:/i);
    expect(
      await app.page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        return [w.ranScript, w.ranHandler, w.ranLink, w.ranClick];
      }),
    ).toEqual([undefined, undefined, undefined, undefined]);
  });

  test.for([
    [
      'a known size',
      { contentLength: 1000 },
      [
        [250, '25%'],
        [500, '75%'],
        [249, '100%'],
      ],
    ],
    [
      'an unknown size',
      {},
      [
        [250, '0%'],
        [500, '0%'],
      ],
    ],
  ] as const)(
    'installs with %s, holds the dialog open meanwhile, then restarts',
    async ([, started, chunks], { app }) => {
      await start(app, offer);
      const install = holdInstall(app);
      await expect.poll(() => dialog(app).count()).toBe(1);
      await dialog(app).getByRole('button', { name: 'Install Now' }).click();
      await expect.poll(install.started).toBe(true);
      await install.send({ event: 'Started', data: started });
      await expect.poll(() => percent(app)).toBe('0%');
      expect(await text(app, '[data-install-progress] .text-muted-foreground')).toBe(
        'Downloading update...',
      );
      for (const [chunkLength, shown] of chunks) {
        await install.send({ event: 'Progress', data: { chunkLength } });
        await expect.poll(() => percent(app)).toBe(shown);
      }
      const buttons = dialog(app).getByRole('button');
      expect(await buttonTexts(app)).toEqual(['Later', 'Installing...']);
      expect(
        await buttons.evaluateAll((all) => all.map((b) => (b as HTMLButtonElement).disabled)),
      ).toEqual([true, true]);
      await screenshot(app, 'app-update-installing');

      await app.page.keyboard.press('Escape');
      await app.page.mouse.click(5, 5);
      await app.page.waitForTimeout(300);
      expect(await dialog(app).count()).toBe(1);

      await install.send({ event: 'Finished' });
      await expect.poll(() => percent(app)).toBe('100%');
      expect(app.host.calls.map((c) => c.cmd)).not.toContain('host:process.restart');
      install.finish();
      await expect
        .poll(() => app.host.calls.filter((c) => c.cmd === 'host:process.restart').length)
        .toBe(1);
    },
  );

  test('a failed install shows its reason, logs it, and lets the user retry or close for good', async ({
    app,
  }) => {
    await start(app, offer);
    const install = holdInstall(app);
    await expect.poll(() => dialog(app).count()).toBe(1);
    await dialog(app).getByRole('button', { name: 'Install Now' }).click();
    await expect.poll(install.started).toBe(true);
    await install.send({ event: 'Started', data: { contentLength: 100 } });
    await install.send({ event: 'Progress', data: { chunkLength: 60 } });
    await expect.poll(() => percent(app)).toBe('60%');
    const reason = 'signature check failed: the package does not match its signature';
    install.finish(reason);
    await expect.poll(() => text(app, '[role=dialog] [role=alert]')).toBe(reason);
    await expect.poll(() => logged(app).at(-1)).toEqual(['error', reason]);
    expect(await app.page.locator('[data-install-progress]').count()).toBe(0);
    const buttons = dialog(app).getByRole('button');
    expect(await buttonTexts(app)).toEqual(['Later', 'Install Now', 'Close']);
    expect(app.host.calls.map((c) => c.cmd)).not.toContain('host:process.restart');
    await screenshot(app, 'app-update-failed');

    // A second try starts from 0 % and clears the old reason.
    const retry = holdInstall(app);
    await buttons.getByText('Install Now').click();
    await expect.poll(retry.started).toBe(true);
    await expect.poll(() => percent(app)).toBe('0%');
    expect(await app.page.locator('[role=dialog] [role=alert]').count()).toBe(0);
    retry.finish('request to http://127.0.0.1:9/pkg failed: Connection refused');
    await expect.poll(() => app.page.locator('[role=dialog] [role=alert]').count()).toBe(1);

    await dialog(app).getByRole('button', { name: 'Later' }).click();
    await expect.poll(() => dialog(app).count()).toBe(0);
    await app.page.getByRole('link', { name: 'Settings' }).click();
    await app.page.waitForURL('**/settings');
    await app.page.waitForTimeout(300);
    expect(await dialog(app).count()).toBe(0);
    expect(app.host.calls.filter((c) => c.cmd === 'host:updater.check')).toHaveLength(1);
  });

  test('a failure that is no error object shows the general text and logs its own', async ({
    app,
  }) => {
    app.host.handle('host:log.forward', () => null);
    await app.openWidget('app-update');
    await dialog(app).getByRole('button', { name: 'Install Now' }).click();
    await expect
      .poll(() => text(app, '[role=dialog] [role=alert]'))
      .toBe('Failed to install update');
    expect(logged(app)).toEqual([['error', 'disk quota exceeded']]);
  });
});
