import { execFileSync } from 'node:child_process';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const uiRoot = fileURLToPath(new URL('../../..', import.meta.url));
const sources = [
  'routes',
  'lib',
  'static',
  'app.html',
  'app.css',
  'svelte.config.js',
  'vite.config.ts',
  'build-tools',
];

function newestMtime(path: string): number {
  const info = statSync(path, { throwIfNoEntry: false });
  if (!info) return 0;
  if (!info.isDirectory()) return info.mtimeMs;
  return Math.max(0, ...readdirSync(path).map((name) => newestMtime(join(path, name))));
}

const gallerySources = ['lib', 'routes', 'app.css', 'tests/browser/gallery'];

function builtAt(file: string): number {
  return statSync(join(uiRoot, file), { throwIfNoEntry: false })?.mtimeMs ?? 0;
}

function newestOf(paths: string[]): number {
  return Math.max(...paths.map((s) => newestMtime(join(uiRoot, s))));
}

// Global set-up of the browser tests: they run against ui/build (and the widget gallery in
// ui/build-gallery), so rebuild whichever is missing or stale.
export default function ensureBuild(): void {
  if (builtAt('build/index.html') < newestOf(sources)) {
    console.log('browser tests: the page build is missing or stale, building');
    execFileSync('npm', ['run', 'build'], { cwd: uiRoot, stdio: 'inherit' });
  }
  if (builtAt('build-gallery/index.html') < newestOf(gallerySources)) {
    console.log('browser tests: building the widget gallery');
    execFileSync('npx', ['vite', 'build', '--config', 'tests/browser/gallery/vite.config.ts'], {
      cwd: uiRoot,
      stdio: 'inherit',
    });
  }
}
