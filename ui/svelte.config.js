import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({
      pages: 'build',
      assets: 'build',
      fallback: undefined,
      precompress: false,
      strict: true,
    }),
    files: {
      routes: 'routes',
      lib: 'lib',
      assets: 'static',
      appTemplate: 'app.html',
      errorTemplate: 'error.html',
      hooks: { client: 'hooks.client', server: 'hooks.server', universal: 'hooks' },
      params: 'params',
      serviceWorker: 'service-worker',
    },
    // The shell serves the pages from its own scheme; the base comes from each shell's location.
    paths: { relative: true },
    prerender: { entries: ['*'], handleHttpError: 'fail' },
    version: { pollInterval: 0 },
  },
};

export default config;
