import { describe, expect, test } from './harness/app';
import type { App } from './harness/app';

/** A colour token as the browser resolves it, for comparing with a part's computed colour. */
function token(app: App, name: string, property: 'color' | 'backgroundColor' = 'color') {
  return app.page.evaluate(
    ([name, property]) => {
      const probe = document.createElement('span');
      probe.style[property] = `var(${name})`;
      document.body.append(probe);
      const value = getComputedStyle(probe)[property];
      probe.remove();
      return value;
    },
    [name, property] as const,
  );
}

function style(app: App, selector: string, property: 'color' | 'backgroundColor') {
  return app.page.locator(selector).evaluate((node, p) => getComputedStyle(node)[p], property);
}

describe('component kit', () => {
  test.for(['light', 'dark'] as const)(
    'draws its parts with the %s theme colours',
    async (theme, { app }) => {
      await app.openWidget('kit', theme);
      await expect.poll(() => app.page.locator('#alert-destructive').isVisible()).toBe(true);
      expect(await style(app, '#alert-destructive', 'color')).toBe(
        await token(app, '--destructive'),
      );
      expect(await style(app, '#alert-default', 'backgroundColor')).toBe(
        await token(app, '--card', 'backgroundColor'),
      );
      expect(await style(app, '#badge-destructive', 'backgroundColor')).not.toBe(
        await style(app, '#badge-default', 'backgroundColor'),
      );
      // The success look is green in both themes: the green side of the oklab a axis.
      const success = await style(app, '#badge-success', 'backgroundColor');
      expect(Number(/^oklab\([\d.]+ (-?[\d.]+)/.exec(success)?.[1])).toBeLessThan(-0.1);
      expect(await style(app, '#badge-outline', 'color')).toBe(await token(app, '--foreground'));
    },
  );

  test('takes caller classes after its own and shows progress as a share of the bar', async ({
    app,
  }) => {
    await app.openWidget('kit');
    const wide = await app.page.locator('#badge-wide').getAttribute('class');
    expect(wide).toContain('px-4');
    expect(wide).not.toContain('px-2');

    const bar = app.page.getByRole('progressbar', { name: 'Known', exact: true });
    expect(await bar.getAttribute('aria-valuenow')).toBe('40');
    const share = () =>
      bar.evaluate((node) => {
        const track = node.getBoundingClientRect();
        const fill = node.firstElementChild!.getBoundingClientRect();
        return (fill.right - track.left) / track.width;
      });
    expect(await share()).toBeCloseTo(0.4, 2);
    const unknown = app.page.getByRole('progressbar', { name: 'Unknown' });
    expect(await unknown.getAttribute('data-state')).toBe('indeterminate');
  });

  test('a label focuses its input, which binds what is typed', async ({ app }) => {
    await app.openWidget('kit');
    await app.page.getByText('Host name').click();
    await app.page.keyboard.type('kx4800-7');
    await expect.poll(() => app.page.locator('#typed').textContent()).toBe('kx4800-7');
  });

  test('dialogs are named by their title and show the close button unless told not to', async ({
    app,
  }) => {
    await app.openWidget('kit');
    await app.page.click('#open-with-close');
    const update = app.page.getByRole('dialog', { name: 'Update firmware' });
    await expect.poll(() => update.isVisible()).toBe(true);
    expect(await update.getAttribute('aria-describedby')).toBeTruthy();
    expect(await update.getByRole('button', { name: 'Close' }).count()).toBe(1);
    await update.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => update.count()).toBe(0);

    await app.page.click('#open-without-close');
    const installing = app.page.getByRole('dialog', { name: 'Installing' });
    await expect.poll(() => installing.isVisible()).toBe(true);
    expect(await installing.getByRole('button', { name: 'Close' }).count()).toBe(0);
    await app.page.keyboard.press('Escape');
    await expect.poll(() => installing.count()).toBe(0);
  });

  test('a tooltip opens while the pointer is on its trigger', async ({ app }) => {
    await app.openWidget('kit');
    await app.page.hover('#tooltip-trigger');
    await expect
      .poll(() => app.page.locator('[data-tooltip-content]').textContent())
      .toContain('Explained');
    await app.page.mouse.move(0, 0);
    await expect.poll(() => app.page.locator('[data-tooltip-content]').count()).toBe(0);
  });
});
