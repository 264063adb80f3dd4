import { describe, expect, test } from './harness/app';
import { shellCore } from './harness/shell';

const navEntries = (app: { page: import('playwright-core').Page }) =>
  app.page.locator('header nav a').allTextContents();

describe('frame', () => {
  test.for([
    ['/projects', 'Projects'],
    ['/settings', 'Settings'],
    ['/factory-reset', 'Factory reset'],
    ['/panel', null],
  ] as const)('on %s the active entry is %s', async ([path, active], { app }) => {
    await shellCore(app, { expert: true });
    await app.goto(path);
    await expect.poll(() => navEntries(app)).toHaveLength(4);
    const current = await app.page.locator('header nav a[aria-current="page"]').allTextContents();
    expect(current.map((t) => t.trim())).toEqual(active ? [active] : []);
  });

  test('shows the expert entries after Settings only in expert mode', async ({ app }) => {
    await shellCore(app, { expert: false });
    await app.goto('/');
    await app.page.waitForURL('**/projects');
    await expect
      .poll(() => app.host.calls.some((c) => c.cmd === 'get_discovered_kx4800'))
      .toBe(true);
    await expect
      .poll(async () => (await navEntries(app)).map((t) => t.trim()))
      .toEqual(['Projects', 'Settings']);

    await app.page.reload();
    app.host.handle('is_expert_mode', () => true);
    await app.page.reload();
    await expect
      .poll(async () => (await navEntries(app)).map((t) => t.trim()))
      .toEqual(['Projects', 'Settings', 'Factory reset', 'Calibration']);
  });

  test('footer, title and the About link on every page', async ({ app }) => {
    await shellCore(app);
    for (const path of ['/projects', '/settings', '/panel']) {
      await app.goto(path);
      const footer = app.page.locator('footer p');
      await expect
        .poll(() => footer.textContent())
        .toMatch(/^\s*About\s*·\s*v0\.5\.1 \([0-9a-f]{8}\)\s*$/);
      expect(await app.page.title()).toBe('KX4800 Interface');
    }
    await app.page.locator('footer a', { hasText: 'About' }).click();
    await app.page.waitForURL('**/about');
    await expect.poll(() => app.page.locator('h1').textContent()).toBe('Licenses');
  });

  test('the logo follows the effective theme at once', async ({ app }) => {
    await shellCore(app);
    await app.page.emulateMedia({ colorScheme: 'light' });
    await app.goto('/projects');
    const logo = app.page.getByAltText('Morvanta logo');
    const logoFile = async () => {
      const src = (await logo.getAttribute('src')) ?? '';
      const response = await app.page.request.get(new URL(src, app.page.url()).href);
      return (await response.body()).length;
    };
    const isDark = () =>
      app.page.evaluate(() => document.documentElement.classList.contains('dark'));
    await expect.poll(isDark).toBe(false);
    const lightSrc = await logo.getAttribute('src');

    // "system" follows the operating system without a reload.
    await app.page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(isDark).toBe(true);
    await expect.poll(() => logo.getAttribute('src')).not.toBe(lightSrc);
    const darkSrc = await logo.getAttribute('src');
    expect(await logoFile()).toBeGreaterThan(0);

    // A stored choice wins over the system's.
    await app.page.evaluate(() => localStorage.setItem('mode-watcher-mode', 'light'));
    await app.page.reload();
    await expect.poll(isDark).toBe(false);
    expect(await logo.getAttribute('src')).toBe(lightSrc);
    expect(darkSrc).not.toBe(lightSrc);
  });

  test('a path outside the route table comes back to the projects page in the frame', async ({
    app,
  }) => {
    await shellCore(app);
    await app.goto('/no-such-page');
    await app.page.waitForURL('**/projects');
    await expect.poll(() => navEntries(app)).toHaveLength(2);
  });
});
