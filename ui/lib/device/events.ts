import * as v from 'valibot';
import { hostPort } from './address';
import { datalessEvents, EventEnvelope, eventPayloads } from './event-kinds';

/** One event as subscribers get it; `data` only for kinds that carry it. */
export interface DeviceEvent {
  type: string;
  id?: number;
  ts: number;
  data?: unknown;
}

export type EventCallback = (event: DeviceEvent) => void;
export type StateCallback = (connected: boolean) => void;

const firstReconnectDelayMs = 500;
const largestReconnectDelayMs = 8000;
const attemptTimeoutMs = 5000;
const allEvents = '*';

function debug(...pieces: unknown[]): void {
  console.debug('[kx4800:events]', ...pieces);
}

/** Calls each callback in turn; one that throws does not keep the others from hearing. */
function callEach<T>(callbacks: Iterable<(value: T) => void>, value: T): void {
  for (const callback of [...callbacks]) {
    try {
      callback(value);
    } catch {
      // A subscriber's fault is its own.
    }
  }
}

/**
 * The unit's event stream over one WebSocket. Once connected it reconnects by itself after a
 * loss, with a growing pause, until `close()`.
 */
export class EventStream {
  readonly host: string;
  private socket: WebSocket | undefined = undefined;
  private readonly listeners = new Map<string, Set<EventCallback>>();
  private readonly stateListeners = new Set<StateCallback>();
  private shouldReconnect = false;
  private reconnectDelayMs = firstReconnectDelayMs;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined = undefined;
  private _connected = false;
  private connectPromise: Promise<void> | undefined = undefined;

  constructor(host: string) {
    this.host = host;
  }

  get connected(): boolean {
    return this._connected;
  }

  private get url(): string {
    return `ws://${hostPort(this.host)}/v0/events`;
  }

  /** Connects unless connected; callers that overlap share one attempt. */
  async connect(options: { timeout?: number } = {}): Promise<void> {
    if (typeof globalThis.WebSocket !== 'function') {
      throw new Error('WebSocket is not available in this environment');
    }
    if (this._connected) return;
    if (!this.connectPromise) {
      const attempt = this.openSocket(options.timeout ?? attemptTimeoutMs);
      this.connectPromise = attempt;
      const forget = () => {
        if (this.connectPromise === attempt) this.connectPromise = undefined;
      };
      attempt.then(forget, forget);
    }
    return this.connectPromise;
  }

  /** Stops reconnecting and closes the socket; subscriptions stay. */
  close(): void {
    this.shouldReconnect = false;
    if (this.reconnectTimer !== undefined) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = undefined;
    const socket = this.socket;
    this.socket = undefined;
    socket?.close();
    this.setConnected(false);
  }

  /** Subscribes to one kind of event, or to all with "*"; returns the unsubscriber. */
  on(type: string, callback: EventCallback): () => void {
    let callbacks = this.listeners.get(type);
    if (!callbacks) {
      callbacks = new Set();
      this.listeners.set(type, callbacks);
    }
    callbacks.add(callback);
    return () => {
      const current = this.listeners.get(type);
      if (!current) return;
      current.delete(callback);
      if (current.size === 0) this.listeners.delete(type);
    };
  }

  onStateChange(callback: StateCallback): () => void {
    this.stateListeners.add(callback);
    return () => {
      this.stateListeners.delete(callback);
    };
  }

  /** One connection attempt; it settles once, by whatever happens first. */
  private openSocket(timeoutMs: number): Promise<void> {
    const url = this.url;
    return new Promise<void>((resolve, reject) => {
      const socket = new WebSocket(url);
      // Only the current socket is heard; one it replaces would otherwise stay open unheard.
      const replaced = this.socket;
      this.socket = socket;
      replaced?.close();
      let settled = false;
      const settle = (error?: Error) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (error) reject(error);
        else resolve();
      };
      const timer = setTimeout(() => {
        settle(new Error(`Timed out connecting to ${url}`));
        socket.close();
      }, timeoutMs);

      socket.addEventListener('open', () => {
        if (socket !== this.socket) return;
        settle();
        this.shouldReconnect = true;
        this.reconnectDelayMs = firstReconnectDelayMs;
        this.setConnected(true);
        debug('open', url);
      });
      socket.addEventListener('error', () => {
        debug('error', url);
        if (socket === this.socket) settle(new Error(`Failed to connect to ${url}`));
      });
      socket.addEventListener('close', () => {
        if (socket !== this.socket) return;
        debug('close', url);
        clearTimeout(timer);
        this.setConnected(false);
        if (!settled) {
          settle(new Error(`Connection to ${url} closed before opening`));
          return;
        }
        if (this.shouldReconnect) this.scheduleReconnect();
      });
      socket.addEventListener('message', (message) => {
        if (socket === this.socket) this.handleMessage(message.data);
      });
    });
  }

  private scheduleReconnect(): void {
    if (!this.shouldReconnect || this.reconnectTimer !== undefined) return;
    const delay = this.reconnectDelayMs;
    debug('reconnecting in', delay, 'ms');
    this.reconnectDelayMs = Math.min(2 * delay, largestReconnectDelayMs);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = undefined;
      // A failed attempt closes its socket, which schedules the next one.
      if (this.shouldReconnect) this.openSocket(attemptTimeoutMs).catch(() => {});
    }, delay);
  }

  private handleMessage(frame: unknown): void {
    if (typeof frame !== 'string') {
      debug('drop: non-string frame');
      return;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(frame);
    } catch {
      debug('drop: invalid JSON', frame);
      return;
    }
    debug('recv', parsed);
    const envelope = v.safeParse(EventEnvelope, parsed);
    if (!envelope.success) {
      debug('drop: malformed envelope', envelope.issues);
      return;
    }
    const { type, id, ts, data } = envelope.output;
    const head: DeviceEvent = id === undefined ? { type, ts } : { type, id, ts };
    // Own keys only: a type named like a built-in property ("constructor") is an unlisted one.
    const payload = Object.hasOwn(eventPayloads, type) ? eventPayloads[type] : undefined;
    if (payload) {
      const checked = v.safeParse(payload, data);
      if (!checked.success) {
        debug('drop: payload validation failed for', type, checked.issues);
        return;
      }
      debug('dispatch', type);
      this.dispatch(checked.output === undefined ? head : { ...head, data: checked.output });
    } else if (datalessEvents.has(type)) {
      debug('dispatch (dataless)', type);
      this.dispatch(head);
    } else {
      debug('drop: unknown type', type);
      this.emitTo(allEvents, data === undefined ? head : { ...head, data });
    }
  }

  /** To the kind's subscribers, then to those of every event. */
  private dispatch(event: DeviceEvent): void {
    this.emitTo(event.type, event);
    this.emitTo(allEvents, event);
  }

  private emitTo(type: string, event: DeviceEvent): void {
    const callbacks = this.listeners.get(type);
    if (callbacks) callEach(callbacks, event);
  }

  private setConnected(connected: boolean): void {
    if (this._connected === connected) return;
    this._connected = connected;
    callEach(this.stateListeners, connected);
  }
}
