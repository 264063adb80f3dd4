import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The shared widgets mounted one by one for the page tests (not part of the interface build).
const here = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root: here,
  base: './',
  plugins: [tailwindcss(), svelte()],
  resolve: { alias: { $lib: fileURLToPath(new URL('../../../lib', import.meta.url)) } },
  build: {
    outDir: fileURLToPath(new URL('../../../build-gallery', import.meta.url)),
    emptyOutDir: true,
  },
  logLevel: 'warn',
});
