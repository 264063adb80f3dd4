import { invoke } from './invoke';

/** Hands a URL (mailto:, https:, vscode: …) to the system's handler for it. */
export function openUrl(url: string): Promise<void> {
  return invoke('host:open_url', { url });
}
