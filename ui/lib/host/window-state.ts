import { invoke } from './invoke';

export const StateFlags = {
  size: 1,
  position: 2,
  maximized: 4,
  visible: 8,
  decorations: 16,
  fullscreen: 32,
  all: 63,
} as const;

/** The name of the file the window state is kept in (in the program's configuration folder). */
export async function windowStateFilename(): Promise<string> {
  return await invoke<string>('host:window_state.filename', {});
}

/** Applies the saved state to the window now (the program also does so at start). */
export async function restoreWindowState(
  label = 'main',
  flags: number = StateFlags.all,
): Promise<void> {
  await invoke('host:window_state.restore', { label, flags });
}

/** Saves the window's state now (the program also saves it when the window closes). */
export async function saveWindowState(flags: number = StateFlags.all): Promise<void> {
  await invoke('host:window_state.save', { flags });
}
