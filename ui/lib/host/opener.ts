import { invoke } from './invoke';

/**
 * Opens a URL with the system's handler. The program accepts only mailto:, tel:,
 * http://, https:// and vscode:// URLs.
 */
export async function openUrl(url: string): Promise<void> {
  await invoke('host:opener.open_url', { url });
}

/** Shows the folder holding a file (picked in a dialog this run) in the file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke('host:opener.reveal_item', { path });
}
