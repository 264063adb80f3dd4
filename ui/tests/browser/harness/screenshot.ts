import { mkdirSync } from 'node:fs';
import { expect } from 'vitest';
import type { App } from './app';

/**
 * With KX4800_SCREENSHOTS set to a folder, saves the page in both themes as
 * `<name>-<theme>.png`, so each state can be looked at; otherwise does nothing. A page with
 * a dialog open is taken as the window shows it (`fullPage` false): a page taller than the
 * window would put the dialog's backdrop and the toasts where the window never has them.
 */
export async function screenshot(app: App, name: string, { fullPage = true } = {}): Promise<void> {
  const folder = process.env.KX4800_SCREENSHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  for (const colorScheme of ['light', 'dark'] as const) {
    await app.page.emulateMedia({ colorScheme });
    await expect
      .poll(() => app.page.evaluate(() => document.documentElement.classList.contains('dark')))
      .toBe(colorScheme === 'dark');
    await app.page.screenshot({ path: `${folder}/${name}-${colorScheme}.png`, fullPage });
  }
}
