/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  test: {
    environment: 'node',
    include: ['lib/**/*.test.ts', 'tests/unit/**/*.test.ts'],
    // Node 20 has a global WebSocket only behind this flag.
    execArgv: ['--experimental-websocket'],
  },
});
