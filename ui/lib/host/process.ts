import { invoke } from './invoke';

/** Ends the program with `code`; the Promise never settles. */
export async function exit(code = 0): Promise<void> {
  await invoke('host:process.exit', { code });
}

/** Starts the program again with its original arguments (after an update). */
export async function relaunch(): Promise<void> {
  await invoke('host:process.restart');
}
