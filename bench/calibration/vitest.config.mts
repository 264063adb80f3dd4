// The pages' test set-up (aliases, Svelte) for the calibration run benchmark, which lives
// outside the pages' folder. Run from ui/: npx vitest run --config ../bench/calibration/vitest.config.mts
import { fileURLToPath } from 'node:url';
import base from '../../ui/vite.config';

const here = fileURLToPath(new URL('.', import.meta.url));

export default {
  ...base,
  test: {
    ...base.test,
    dir: here,
    include: ['**/*.bench-run.ts'],
    // One complete run at the instruments' line rates takes minutes.
    testTimeout: 60 * 60_000,
    silent: false,
  },
};
