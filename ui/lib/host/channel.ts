import { bridge } from './bridge';

const channelPrefix = '__CHANNEL__:';

/**
 * A per-call message channel from the core (transfer progress and the like).
 * Pass it as a command argument; `invoke` sends it as its wire form.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #handler: (message: T) => void;
  #close: () => void;

  constructor(onMessage: (message: T) => void = () => {}) {
    this.#handler = onMessage;
    const handle = bridge().createChannel((message) => this.#handler(message as T));
    this.id = handle.id;
    this.#close = () => handle.close();
  }

  set onmessage(handler: (message: T) => void) {
    this.#handler = handler;
  }

  /** Stops delivery; later messages are dropped. */
  close(): void {
    this.#close();
  }

  toJSON(): string {
    return `${channelPrefix}${this.id}`;
  }
}

/** Runs `run` with a fresh channel to `onMessage`, closed once `run` has ended either way. */
export async function withChannel<T, R>(
  onMessage: (message: T) => void,
  run: (channel: Channel<T>) => Promise<R>,
): Promise<R> {
  const channel = new Channel<T>(onMessage);
  try {
    return await run(channel);
  } finally {
    channel.close();
  }
}
