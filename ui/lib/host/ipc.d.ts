// The one global the shell injects into every page (and browser tests fake).
export interface Kx4800Ipc {
  /** Calls a core command (or a "host:" service); rejects with Error(text) on failure. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Listens to a named core event; returns the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * Opens a progress channel. Pass `"__CHANNEL__:" + id` as the argument value;
   * messages arrive in the order the core sent them.
   */
  createChannel(onMessage: (message: unknown) => void): { id: number; close(): void };
}

declare global {
  interface Window {
    __KX4800_IPC__: Kx4800Ipc;
  }
}
