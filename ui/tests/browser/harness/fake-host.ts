import type { Page } from 'playwright-core';
import type { CoreCommand } from '../../../lib/host/commands';

// As the shell answers: the value as JSON text, parsed in the page, so it keeps its key order.
type Reply = { ok: true; json: string } | { ok: false; error: string };
export type CommandHandler = (args: Record<string, unknown>) => unknown;

declare global {
  interface Window {
    __kx4800FakeInvoke(cmd: string, args: Record<string, unknown>): Promise<Reply>;
    __kx4800FakeEmit(event: string, payload: unknown): void;
    __kx4800FakeSend(id: number, message: unknown): void;
  }
}

// Runs in the page before any page code: the same global the shell injects, relayed to Node.
function installFakeBridge(): void {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, (message: unknown) => void>();
  let nextChannel = 1;
  window.__KX4800_IPC__ = {
    async invoke(cmd, args = {}) {
      const reply = await window.__kx4800FakeInvoke(cmd, args);
      if (!reply.ok) throw new Error(reply.error);
      return JSON.parse(reply.json);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => void set.delete(handler);
    },
    createChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { id, close: () => void channels.delete(id) };
    },
  };
  window.__kx4800FakeEmit = (event, payload) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
  };
  window.__kx4800FakeSend = (id, message) => channels.get(id)?.(message);
}

/**
 * The core as the page sees it, scripted from the test: command handlers (a thrown
 * error becomes the command's error text), events, and progress channels.
 */
export class FakeHost {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  readonly #handlers = new Map<string, CommandHandler>();
  #page: Page | undefined;

  /** Answers `cmd` with what `handler` returns (or throws). */
  handle(cmd: CoreCommand | `host:${string}`, handler: CommandHandler): this {
    this.#handlers.set(cmd, handler);
    return this;
  }

  async attach(page: Page): Promise<void> {
    this.#page = page;
    await page.exposeFunction('__kx4800FakeInvoke', (cmd: string, args: Record<string, unknown>) =>
      this.#dispatch(cmd, args),
    );
    await page.addInitScript(installFakeBridge);
  }

  /** Sends a core event to the page. */
  async emit(event: string, payload: unknown = null): Promise<void> {
    await this.#requirePage().evaluate(([e, p]) => window.__kx4800FakeEmit(e, p), [
      event,
      payload,
    ] as const);
  }

  /** Sends one message on the channel a command received as `channelArg` ("__CHANNEL__:<id>"). */
  async send(channelArg: unknown, message: unknown): Promise<void> {
    const id = Number(String(channelArg).replace(/^__CHANNEL__:/, ''));
    if (!Number.isInteger(id)) throw new Error(`not a channel argument: ${String(channelArg)}`);
    await this.#requirePage().evaluate(([i, m]) => window.__kx4800FakeSend(i, m), [
      id,
      message,
    ] as const);
  }

  async #dispatch(cmd: string, args: Record<string, unknown>): Promise<Reply> {
    this.calls.push({ cmd, args });
    const handler = this.#handlers.get(cmd);
    if (!handler) return { ok: false, error: `Command ${cmd} not found` };
    try {
      return { ok: true, json: JSON.stringify((await handler(args)) ?? null) };
    } catch (error) {
      return { ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  }

  #requirePage(): Page {
    if (!this.#page) throw new Error('FakeHost is not attached to a page');
    return this.#page;
  }
}
