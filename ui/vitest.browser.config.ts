import { defineConfig } from 'vitest/config';

// Page tests: Node drives Debian's chromium against the built pages.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/harness/ensure-build.ts'],
    testTimeout: 60_000,
    hookTimeout: 30_000,
    // Pages settle within a few seconds even on a busy machine.
    expect: { poll: { timeout: 10_000 } },
  },
});
