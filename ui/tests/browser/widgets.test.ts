import { describe, expect, test } from './harness/app';
import { shellCore } from './harness/shell';

describe('DataTable', () => {
  test('pages by ten and goes back to page one on new data', async ({ app }) => {
    await app.openWidget('data-table');
    const rows = () => app.page.locator('tbody tr td').allTextContents();
    const previous = app.page.getByRole('button', { name: 'Previous' });
    const next = app.page.getByRole('button', { name: 'Next' });
    await expect.poll(rows).toEqual(Array.from({ length: 10 }, (_, i) => `row ${i + 1}`));
    expect(await previous.isDisabled()).toBe(true);
    await next.click();
    await next.click();
    await expect.poll(rows).toEqual(['row 21', 'row 22', 'row 23', 'row 24', 'row 25']);
    expect(await next.isDisabled()).toBe(true);
    expect(await app.page.locator('th').getAttribute('class')).toContain('w-40');

    await app.page.click('#same-rows');
    await expect.poll(rows).toHaveLength(10);
    expect((await rows())[0]).toBe('row 1');

    await app.page.click('#skeleton');
    await expect.poll(() => app.page.locator('tr[data-skeleton]').count()).toBe(2);
    await app.page.click('#skeleton');
    await app.page.click('#no-rows');
    await expect.poll(rows).toEqual(['No results.']);
    expect(await next.isDisabled()).toBe(true);
  });
});

describe('CodeBlock', () => {
  test('colours "npm" apart only when arguments follow', async ({ app }) => {
    await app.openWidget('code-block');
    const spans = (block: string) =>
      app.page
        .locator(`.${block} code span`)
        .evaluateAll((nodes) => nodes.map((n) => [n.textContent, getComputedStyle(n).color]));
    const keyword = 'rgb(30, 117, 79)';
    const argument = 'rgb(89, 135, 58)';
    await expect
      .poll(() => spans('npm-run'))
      .toEqual([
        ['npm', keyword],
        [' run start', argument],
      ]);
    expect(await spans('node')).toEqual([['node index.js', argument]]);
    expect(await spans('npm-alone')).toEqual([['npm', argument]]);
  });

  test.for([true, false])(
    'copies its command and says so for two seconds (clipboard works: %s)',
    async (works, { app }) => {
      await app.page.addInitScript((ok: boolean) => {
        const copied: string[] = [];
        Object.assign(window, { copied });
        Object.defineProperty(navigator, 'clipboard', {
          value: {
            writeText: async (text: string) => {
              if (!ok) throw new DOMException('denied', 'NotAllowedError');
              copied.push(text);
            },
          },
        });
      }, works);
      // The page's clock stands still once the widget is up: the two seconds are counted on
      // it, not on a machine that may be too busy to look within them.
      await app.page.clock.install();
      await app.openWidget('code-block');
      await app.page.clock.pauseAt(Date.now() + 3_600_000);
      const button = app.page.locator('.npm-run button');
      // A click closes the tooltip; pointing at the button again shows what it says now.
      const tooltip = async () => {
        await app.page.mouse.move(0, 0);
        await button.hover();
        return app.page.locator('[data-tooltip-content]').textContent({ timeout: 5000 });
      };
      await expect.poll(tooltip).toContain('Copy to clipboard');
      await button.click();
      const copied = () =>
        app.page.evaluate(() => (window as unknown as { copied: string[] }).copied);
      if (!works) {
        await app.page.waitForTimeout(300);
        expect(await tooltip()).toContain('Copy to clipboard');
        expect(await copied()).toEqual([]);
        return;
      }
      await expect.poll(tooltip).toContain('Copied!');
      expect(await copied()).toEqual(['npm run start']);
      expect(await button.locator('svg').getAttribute('class')).toContain('lucide-check');
      await app.page.clock.runFor(1999);
      expect(await tooltip()).toContain('Copied!');
      await app.page.clock.runFor(1);
      await expect.poll(tooltip).toContain('Copy to clipboard');
      expect(await button.locator('svg').getAttribute('class')).toContain('lucide-copy');
    },
  );
});

describe('Step and hints', () => {
  test('a checked foldable step starts folded; one without a body has no toggle', async ({
    app,
  }) => {
    await app.openWidget('step');
    expect(await app.page.locator('.no-body button').count()).toBe(0);
    const folded = app.page.locator('.folded');
    await expect.poll(() => folded.textContent()).toContain('Done, folded');
    expect(await folded.textContent()).not.toContain('Body of two');
    await folded.getByRole('button').click();
    await expect.poll(() => folded.textContent()).toContain('Body of two');

    const later = app.page.locator('.later');
    expect(await later.textContent()).toContain('Body of three');
    await app.page.click('#check-later');
    await expect.poll(() => later.textContent()).not.toContain('Body of three');
  });

  test('NoDeviceHint renders nothing while a unit is present', async ({ app }) => {
    await app.openWidget('widgets');
    await expect
      .poll(() => app.page.locator('#hint-absent').textContent())
      .toContain('Select a device to access all features');
    expect(await app.page.locator('#hint-present').innerHTML()).not.toContain('<p');
  });
});

describe('About page', () => {
  test('lists the nine licences closed, opens one at a time, shows the texts verbatim', async ({
    app,
  }) => {
    await shellCore(app);
    await app.goto('/about');
    const triggers = app.page.locator('[data-accordion-trigger]');
    await expect
      .poll(async () => (await triggers.allTextContents()).map((t) => t.trim()))
      .toEqual([
        'fmt',
        'spdlog',
        'glaze',
        'magic_enum',
        'Boost',
        'cpptrace',
        'cpp-httplib',
        'lvgl',
        'Zstandard',
      ]);
    const headings = app.page.getByRole('heading', { level: 2 });
    expect(await headings.allTextContents()).toEqual(await triggers.allTextContents());
    expect(
      await app.page.locator('[role="heading"] :is(h1, h2, h3, [role="heading"])').count(),
    ).toBe(0);
    expect(await app.page.locator('pre:visible').count()).toBe(0);
    await triggers.nth(4).click();
    const pre = app.page.locator('pre:visible');
    await expect.poll(() => pre.count()).toBe(1);
    const { readFile } = await import('node:fs/promises');
    const boost = await readFile(
      new URL('../../lib/assets/licenses/boost.txt', import.meta.url),
      'utf8',
    );
    expect(await pre.textContent()).toBe(boost);
    await triggers.nth(0).click();
    await expect
      .poll(() => pre.textContent())
      .toContain('Copyright (c) 2012 - present, Victor Zverovich');
    expect(await pre.count()).toBe(1);
  });
});
