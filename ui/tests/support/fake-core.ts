import type { Kx4800Ipc } from '../../lib/host/ipc';
import type { CoreCommand } from '../../lib/host/commands';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * The core as `invoke`/`listen` see it, installed as the page global on `globalThis.window`:
 * scripted command handlers (a throw becomes the error text) and events.
 */
export class FakeCore {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly #handlers = new Map<string, Handler>();
  readonly #listeners = new Map<string, Set<(payload: unknown) => void>>();

  handle(cmd: CoreCommand | `host:${string}`, handler: Handler): this {
    this.#handlers.set(cmd, handler);
    return this;
  }

  emit(event: string, payload: unknown = null): void {
    for (const handler of [...(this.#listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string): number {
    return this.#listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  install(): void {
    const ipc: Kx4800Ipc = {
      invoke: async (cmd, args = {}) => {
        this.calls.push({ cmd, args });
        const handler = this.#handlers.get(cmd);
        if (!handler) throw new Error(`Command ${cmd} not found`);
        return (await handler(args)) ?? null;
      },
      listen: (event, handler) => {
        const set = this.#listeners.get(event) ?? new Set();
        this.#listeners.set(event, set);
        set.add(handler);
        return () => void set.delete(handler);
      },
      createChannel: () => ({ id: 0, close: () => {} }),
    };
    (globalThis as { window?: unknown }).window = { __KX4800_IPC__: ipc };
  }

  static uninstall(): void {
    delete (globalThis as { window?: unknown }).window;
  }
}
