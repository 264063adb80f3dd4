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
    // Node 20 has a global WebSocket only behind this flag.
    execArgv: ['--experimental-websocket'],
  },
});
