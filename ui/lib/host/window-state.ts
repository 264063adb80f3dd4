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

/** Saves the window's state now (the program also saves it when the window closes). */
export async function saveWindowState(flags: number = StateFlags.all): Promise<void> {
  await invoke('host:window_state.save', { flags });
}
