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
    // The fake unit (a plain-JS test fixture beside the page project) is type-checked too.
    typescript: {
      config: (config) => {
        config.include.push('../../tests/fake-unit/**/*.js');
        // It loads `ws` from this project's packages; give the checker the same types.
        config.compilerOptions.paths.ws = ['../node_modules/@types/ws'];
      },
    },
  },
};

export default config;
