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

// Global set-up of the browser tests: they run against ui/build, so rebuild a stale one.
export default function ensureBuild(): void {
  const built = statSync(join(uiRoot, 'build/index.html'), { throwIfNoEntry: false })?.mtimeMs ?? 0;
  const newest = Math.max(...sources.map((s) => newestMtime(join(uiRoot, s))));
  if (built >= newest) return;
  console.log('browser tests: the page build is missing or stale, building');
  execFileSync('npm', ['run', 'build'], { cwd: uiRoot, stdio: 'inherit' });
}
