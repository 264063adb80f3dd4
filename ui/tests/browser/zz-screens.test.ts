import { test } from './harness/app';
import { recordOf, shellCore } from './harness/shell';

test('screens', async ({ app, unit }) => {
  for (const [theme, units] of [['light', false], ['dark', false], ['light', true], ['dark', true]] as const) {
    await shellCore(app, { expert: true, discovered: () => (units ? [recordOf(unit)] : []) });
    await app.page.emulateMedia({ colorScheme: theme });
    await app.page.setViewportSize({ width: 1024, height: 768 });
    await app.goto('/projects');
    await app.page.waitForTimeout(1200);
    await app.page.screenshot({ path: `/tmp/frame-${theme}-${units ? 'unit' : 'none'}.png` });
  }
});
