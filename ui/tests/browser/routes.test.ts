import { describe, expect, test } from './harness/app';

describe('page files and routes', () => {
  test('the start page and "/" lead to /projects', async ({ app }) => {
    for (const start of ['/index.html', '/']) {
      await app.goto(start);
      await app.page.waitForURL('**/projects');
      expect(app.path()).toBe('/projects');
    }
  });

  test('the start page redirects by script and by a refresh tag', async ({ app }) => {
    const response = await app.page.request.get(new URL('/index.html', app.baseUrl).href);
    const html = await response.text();
    expect(html).toContain('location.href="/projects"');
    expect(html).toContain('<meta http-equiv="refresh" content="0;url=/projects">');
  });

  test.for([
    ['/projects', 'Create a new remote project'],
    ['/settings', 'Settings'],
    ['/calibration', 'Calibration'],
    ['/factory-reset', 'Factory reset'],
    ['/about', 'Licenses'],
    ['/panel', 'Panel view'],
  ])('%s renders its page in the shell', async ([path, name], { app }) => {
    await app.goto(path!);
    await expect.poll(() => app.page.locator('#content').textContent()).toContain(name);
    expect(await app.page.title()).toBe('KX4800 Interface');
    const background = await app.page.evaluate(
      () => getComputedStyle(document.documentElement).backgroundColor,
    );
    expect(background).toBe('rgb(9, 9, 11)');
  });

  test('build stamps answer as the router expects', async ({ app }) => {
    const get = (path: string) => app.page.request.get(new URL(path, app.baseUrl).href);
    expect(await (await get('/__data.json')).json()).toEqual({
      type: 'redirect',
      location: '/projects',
    });
    const { version } = (await (await get('/_app/version.json')).json()) as { version: unknown };
    expect(version).toMatch(/^\d{13}$/);
    const icon = await get('/favicon.png');
    expect(icon.headers()['content-type']).toBe('image/png');
  });
});
