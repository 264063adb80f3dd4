/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';
import { buildInfo } from './build-tools/build-info';
import { logoAssets } from './build-tools/logo-assets';

const { version, commit } = buildInfo();

export default defineConfig({
  plugins: [logoAssets(), tailwindcss(), sveltekit()],
  define: {
    __KX4800_APP_VERSION__: JSON.stringify(version),
    __KX4800_COMMIT__: JSON.stringify(commit),
  },
  test: {
    environment: 'node',
    include: ['lib/**/*.test.ts', 'tests/unit/**/*.test.ts', 'build-tools/**/*.test.ts'],
    setupFiles: ['tests/support/setup-node.ts'],
    // A loaded machine (parallel builds, sanitizer runs) can be several times slower.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    expect: { poll: { timeout: 10_000 } },
    // Node 20 has a global WebSocket only behind this flag.
    execArgv: ['--experimental-websocket'],
  },
});
