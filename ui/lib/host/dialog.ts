import { invoke } from './invoke';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Shows a modal message box; resolves when the user dismissed it. */
export async function message(
  text: string,
  options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {},
): Promise<void> {
  await invoke('host:dialog.message', { message: text, ...options });
}

/**
 * Native open dialog. Resolves with the picked path, or null when cancelled; the picked
 * path becomes usable by the file-system services for the rest of the run.
 */
export function open(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('host:dialog.open', { ...options });
}

/** Native save dialog; like `open`, the chosen path becomes writable. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('host:dialog.save', { ...options });
}
