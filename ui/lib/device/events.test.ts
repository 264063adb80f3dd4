import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useFakeUnit } from '../../tests/support/fake-unit';
import WebSocketClient from 'ws';
import { DeviceClient } from './client';
import { EventStream, type DeviceEvent } from './events';

const fake = useFakeUnit();

/**
 * Every socket the stream makes, so tests can count attempts and wait for their end. The client
 * is `ws`: Node 20's own WebSocket never reports a refused handshake as closed, where web views
 * report an error and then the close.
 */
let sockets: WebSocketClient[] = [];
class RecordedWebSocket extends WebSocketClient {
  constructor(url: string | URL) {
    super(url);
    sockets.push(this);
  }
}

let debugLines: unknown[][] = [];

beforeEach(() => {
  sockets = [];
  debugLines = [];
  vi.stubGlobal('WebSocket', RecordedWebSocket);
  vi.spyOn(console, 'debug').mockImplementation((...pieces: unknown[]) => {
    debugLines.push(pieces);
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const streamUrl = () => `ws://${fake().address}/v0/events`;

function closed(socket: WebSocketClient | undefined): Promise<void> {
  if (!socket) throw new Error('no socket was made');
  if (socket.readyState === WebSocketClient.CLOSED) return Promise.resolve();
  return new Promise((resolve) => socket.addEventListener('close', () => resolve()));
}

function nextState(stream: EventStream): Promise<boolean> {
  return new Promise((resolve) => {
    const off = stream.onStateChange((state) => {
      off();
      resolve(state);
    });
  });
}

async function connectedStream(): Promise<EventStream> {
  const stream = new EventStream(fake().address);
  await stream.connect();
  return stream;
}

describe('messages', () => {
  /** Pushes frames, then a marker, and hands back what the type and "*" subscribers saw. */
  async function deliver(type: string, frames: (string | Buffer)[]) {
    const stream = await connectedStream();
    const ofType: DeviceEvent[] = [];
    const ofAll: DeviceEvent[] = [];
    stream.on(type, (event) => ofType.push(event));
    // An unlisted type reaches "*" only, after everything pushed before it.
    const marker = new Promise<void>((resolve) =>
      stream.on('*', (event) => {
        if (event.type === 'marker') resolve();
        else ofAll.push(event);
      }),
    );
    for (const frame of frames) fake().pushRaw(frame);
    fake().pushRaw(JSON.stringify({ type: 'marker', ts: 0 }));
    await marker;
    stream.close();
    return { ofType, ofAll };
  }

  const json = (value: unknown) => JSON.stringify(value);

  test.each([
    [
      'a payload reaches its type, then "*", without an absent id',
      'session.state',
      json({ type: 'session.state', ts: 1, data: { active: false, extra: 1 } }),
      { type: 'session.state', ts: 1, data: { active: false } },
    ],
    [
      'defaults are filled in received CAN frames',
      'com.can_rx',
      json({ type: 'com.can_rx', id: 7, ts: 2, data: [{ id: 291 }] }),
      {
        type: 'com.can_rx',
        id: 7,
        ts: 2,
        data: [{ id: 291, extended_id: false, rtr: false, data: [] }],
      },
    ],
    [
      'a dataless kind drops its data',
      'relays.reset',
      json({ type: 'relays.reset', ts: 3, data: { all: true } }),
      { type: 'relays.reset', ts: 3 },
    ],
    [
      'a cleared progress bar has no data',
      'hmi.progress',
      json({ type: 'hmi.progress', ts: 4 }),
      { type: 'hmi.progress', ts: 4 },
    ],
    [
      'a pin level within ±25 V stays a number',
      'gpio.state',
      json({ type: 'gpio.state', ts: 5, data: { value: 3.3 } }),
      { type: 'gpio.state', ts: 5, data: { value: 3.3 } },
    ],
    [
      'a boolean pin level',
      'gpio.state',
      json({ type: 'gpio.state', ts: 5, data: { value: true } }),
      { type: 'gpio.state', ts: 5, data: { value: true } },
    ],
    [
      'a pin level beyond 25 reads as digital',
      'gpio.state',
      json({ type: 'gpio.state', ts: 5, data: { value: 40 } }),
      { type: 'gpio.state', ts: 5, data: { value: true } },
    ],
    [
      'a pin configuration told apart by mode and direction',
      'gpio.config',
      json({ type: 'gpio.config', ts: 6, data: { mode: 'analog', direction: 'input' } }),
      { type: 'gpio.config', ts: 6, data: { mode: 'analog', direction: 'input' } },
    ],
  ])('%s', async (_name, type, frame, expected) => {
    const { ofType, ofAll } = await deliver(type, [frame]);
    expect(ofType).toStrictEqual([expected]);
    expect(ofAll).toStrictEqual([expected]);
    expect(debugLines.every((line) => line[0] === '[kx4800:events]')).toBe(true);
  });

  // Names of built-in object properties are unlisted types too, not look-ups that find them.
  test.each(['fan.speed', 'constructor', 'toString', '__proto__', 'hasOwnProperty'])(
    'an unlisted type (%s) reaches only "*", with its data unchecked',
    async (type) => {
      const frame = json({ type, id: 1, ts: 9, data: { rpm: 'fast' } });
      const { ofType, ofAll } = await deliver(type, [frame]);
      expect(ofType).toEqual([]);
      expect(ofAll).toStrictEqual([{ type, id: 1, ts: 9, data: { rpm: 'fast' } }]);
      expect(debugLines).toContainEqual(['[kx4800:events]', 'drop: unknown type', type]);
    },
  );

  test.each([
    ['a binary frame', Buffer.from('{"type":"hmi.clear","ts":1}'), 'drop: non-string frame'],
    ['text that is not JSON', 'not json', 'drop: invalid JSON'],
    ['an envelope without ts', json({ type: 'hmi.clear' }), 'drop: malformed envelope'],
    ['a fractional id', json({ type: 'hmi.clear', id: 1.5, ts: 1 }), 'drop: malformed envelope'],
    ['a JSON value that is no record', json([1, 2]), 'drop: malformed envelope'],
    [
      'a project change of an unknown kind',
      json({ type: 'management.project', ts: 1, data: { change: 'moved', id: 'a' } }),
      'drop: payload validation failed for',
    ],
    [
      'received bytes above 255',
      json({ type: 'com.uart_rx', ts: 1, data: [1, 256] }),
      'drop: payload validation failed for',
    ],
    [
      'a payload kind without data',
      json({ type: 'power.usb', ts: 1 }),
      'drop: payload validation failed for',
    ],
  ])('drops %s with its debug line', async (_name, frame, line) => {
    const { ofAll } = await deliver('*', [frame]);
    expect(ofAll).toEqual([]);
    expect(debugLines.some((pieces) => pieces[0] === '[kx4800:events]' && pieces[1] === line)).toBe(
      true,
    );
  });

  test('a throwing subscriber does not stop the next; a callback is held once per type', async () => {
    const stream = await connectedStream();
    const heard: string[] = [];
    const once = () => heard.push('once');
    stream.on('hmi.clear', () => {
      throw new Error('subscriber fault');
    });
    stream.on('hmi.clear', once);
    stream.on('hmi.clear', once);
    const offLater = stream.on('hmi.clear', () => heard.push('later'));
    const marker = new Promise<void>((resolve) => stream.on('*', () => resolve()));
    offLater();
    fake().pushEvent('hmi.clear');
    await marker;
    expect(heard).toEqual(['once']);
    stream.close();
  });
});

describe('connecting', () => {
  test("overlapping connects on a handle's stream share one socket", async () => {
    const stream = (await DeviceClient.open(fake().address, { readonly: true })).events;
    const states: boolean[] = [];
    stream.onStateChange((state) => states.push(state));
    await Promise.all([stream.connect(), stream.connect()]);
    await stream.connect();
    expect(sockets).toHaveLength(1);
    expect(fake().eventClients).toBe(1);
    expect(stream.connected).toBe(true);
    stream.close();
    stream.close();
    expect(states).toEqual([true, false]);
    expect(debugLines).toContainEqual(['[kx4800:events]', 'open', streamUrl()]);
  });

  test('a refused first connect fails and is not retried', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fake().eventsMode = 'refuse';
    const stream = new EventStream(fake().address);
    await expect(stream.connect()).rejects.toThrow(`Failed to connect to ${streamUrl()}`);
    await closed(sockets[0]);
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(1);
    expect(stream.connected).toBe(false);
  });

  test('a unit that does not answer fails the first connect after 5000 ms, without retries', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fake().eventsMode = 'hang';
    const stream = new EventStream(fake().address);
    const outcome = stream.connect().then(
      () => 'connected',
      (error: Error) => error.message,
    );
    vi.advanceTimersByTime(4999);
    await new Promise((resolve) => setImmediate(resolve));
    vi.advanceTimersByTime(1);
    expect(await outcome).toBe(`Timed out connecting to ${streamUrl()}`);
    await closed(sockets[0]);
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(1);
  });

  test('close() during a first attempt leaves it to its time-out, and the stream idle', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    fake().eventsMode = 'hang';
    const stream = new EventStream(fake().address);
    let outcome: string | undefined;
    const attempt = stream.connect().then(
      () => (outcome = 'connected'),
      (error: Error) => (outcome = error.message),
    );
    stream.close();
    await closed(sockets[0]);
    expect(outcome).toBeUndefined();
    vi.advanceTimersByTime(5000);
    await attempt;
    expect(outcome).toBe(`Timed out connecting to ${streamUrl()}`);
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(1);
    expect(stream.connected).toBe(false);
  });

  test('a socket that closes without opening fails the connect', async () => {
    // Web views report a refused handshake as an error first; this one only closes.
    class ClosingSocket extends EventTarget {
      constructor() {
        super();
        setImmediate(() => this.dispatchEvent(new Event('close')));
      }
      close() {}
    }
    vi.stubGlobal('WebSocket', ClosingSocket);
    const stream = new EventStream(fake().address);
    await expect(stream.connect()).rejects.toThrow(
      `Connection to ${streamUrl()} closed before opening`,
    );
    expect(stream.connected).toBe(false);
  });

  test('without a WebSocket facility connect fails at once', async () => {
    vi.stubGlobal('WebSocket', undefined);
    await expect(new EventStream(fake().address).connect()).rejects.toThrow(/WebSocket/);
  });
});

describe('reconnecting', () => {
  /** Checks that the next attempt starts exactly `delay` ms after the last one ended. */
  async function expectAttemptAfter(delay: number) {
    const before = sockets.length;
    vi.advanceTimersByTime(delay - 1);
    expect(sockets.length, `no attempt before ${delay} ms`).toBe(before);
    vi.advanceTimersByTime(1);
    expect(sockets.length, `an attempt at ${delay} ms`).toBe(before + 1);
  }

  test('a lost connection is retried with growing pauses, reset by a success', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stream = await connectedStream();
    const heard: DeviceEvent[] = [];
    stream.on('hmi.clear', (event) => heard.push(event));

    fake().eventsMode = 'refuse';
    const lost = nextState(stream);
    fake().closeEventSockets();
    expect(await lost).toBe(false);
    for (const delay of [500, 1000, 2000, 4000, 8000, 8000, 8000]) {
      await expectAttemptAfter(delay);
      await closed(sockets.at(-1));
    }
    expect(debugLines).toContainEqual(['[kx4800:events]', 'reconnecting in', 8000, 'ms']);

    fake().eventsMode = 'accept';
    const back = nextState(stream);
    await expectAttemptAfter(8000);
    expect(await back).toBe(true);

    // Subscriptions survived; the next loss starts again at 500 ms.
    const event = new Promise<void>((resolve) => stream.on('*', () => resolve()));
    fake().pushEvent('hmi.clear');
    await event;
    expect(heard).toHaveLength(1);
    const lostAgain = nextState(stream);
    fake().closeEventSockets();
    await lostAgain;
    const again = nextState(stream);
    await expectAttemptAfter(500);
    expect(await again).toBe(true);
    stream.close();
  });

  test('a reconnection attempt that hangs gives up after 5000 ms and schedules the next', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stream = await connectedStream();
    fake().eventsMode = 'hang';
    const lost = nextState(stream);
    fake().closeEventSockets();
    await lost;
    await expectAttemptAfter(500);
    vi.advanceTimersByTime(5000);
    await closed(sockets.at(-1));
    await expectAttemptAfter(1000);
    stream.close();
  });

  test('a connect made while a reconnection waits: the socket the reconnection replaces is closed', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stream = await connectedStream();
    const states: boolean[] = [];
    stream.onStateChange((state) => states.push(state));
    const lost = nextState(stream);
    fake().closeEventSockets();
    await lost;
    await stream.connect();
    expect(sockets).toHaveLength(2);
    vi.advanceTimersByTime(500);
    expect(sockets).toHaveLength(3);
    expect(sockets[1]!.readyState).toBeGreaterThanOrEqual(WebSocketClient.CLOSING);
    await new Promise((resolve) => sockets[2]!.once('open', resolve));
    expect(stream.connected).toBe(true);
    expect(states).toEqual([false, true]);
    stream.close();
  });

  test('close() stops reconnecting', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const stream = await connectedStream();
    const lost = nextState(stream);
    fake().closeEventSockets();
    await lost;
    stream.close();
    vi.advanceTimersByTime(60_000);
    expect(sockets).toHaveLength(1);
  });
});
