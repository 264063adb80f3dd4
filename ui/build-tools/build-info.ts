import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const uiRoot = fileURLToPath(new URL('..', import.meta.url));

/** The application version and the eight-character commit, fixed into the page code. */
export function buildInfo(): { version: string; commit: string } {
  const { version } = JSON.parse(readFileSync(join(uiRoot, 'package.json'), 'utf8')) as {
    version: string;
  };
  let commit = '00000000';
  try {
    commit = execFileSync('git', ['rev-parse', '--short=8', 'HEAD'], {
      cwd: uiRoot,
      encoding: 'utf8',
    }).trim();
  } catch {
    // Outside a git checkout the build still works; the commit then reads as zeros.
  }
  return { version, commit };
}
