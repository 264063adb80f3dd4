import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { makeProject, useFakeUnit } from '../../tests/support/fake-unit';
import { DeviceClient } from './client';
import { streamProjectLogs, type LogStreamHandlers } from './log-stream';
import type { LogLine } from './records';

const fake = useFakeUnit();
const streamPath = '/management/projects/demo/logs/stream';

/** Handlers that record every call in order. */
function recorder() {
  const calls: (['line', LogLine] | ['end'] | ['error', unknown])[] = [];
  const handlers: LogStreamHandlers = {
    onLine: (line) => calls.push(['line', line]),
    onEnd: () => calls.push(['end']),
    onError: (error) => calls.push(['error', error]),
  };
  return { calls, handlers };
}

/** Generous: the machine may be busy with other builds. */
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000 });

/** Long enough for anything already sent to have been read. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

const log = (line: string, stream = 'stdout') =>
  `event: log\ndata: ${JSON.stringify({ stream, line })}\n\n`;

describe('project log stream', () => {
  test('starts with the tail, follows new lines and ends with the unit', async () => {
    fake().state.addProject(makeProject('Demo'));
    fake().state.addLogLines('demo', [
      { stream: 'stdout', line: 'one' },
      { stream: 'stderr', line: 'two' },
      { stream: 'stdout', line: 'three' },
    ]);
    const { calls, handlers } = recorder();
    const device = await DeviceClient.open(fake().address, { readonly: true });
    device.management.streamProjectLogs('demo', handlers, { tail: 2 });
    await eventually(() => expect(calls).toHaveLength(2));
    fake().appendLog('demo', 'stdout', 'four');
    await eventually(() => expect(calls).toHaveLength(3));
    fake().endLogStreams('demo');
    await eventually(() => expect(calls).toHaveLength(4));
    expect(calls).toEqual([
      ['line', { stream: 'stderr', line: 'two' }],
      ['line', { stream: 'stdout', line: 'three' }],
      ['line', { stream: 'stdout', line: 'four' }],
      ['end'],
    ]);
    const [request] = fake().requestsTo(streamPath);
    expect(request?.path).toBe(`/v0${streamPath}?tail=2`);
    expect(request?.headers['x-kx4800-session']).toBeUndefined();
  });

  test('asks for 1000 earlier lines by default', async () => {
    fake().state.addProject(makeProject('Demo'));
    const { handlers } = recorder();
    const stream = streamProjectLogs(fake().address, 'demo', handlers);
    await eventually(() => expect(fake().requestsTo(streamPath)).toHaveLength(1));
    expect(fake().requestsTo(streamPath)[0]?.path).toBe(`/v0${streamPath}?tail=1000`);
    stream.close();
  });

  const e = Buffer.from('é');
  test.each([
    [
      'a character split between chunks',
      [
        Buffer.concat([Buffer.from(log('').slice(0, -4)), e.subarray(0, 1)]),
        Buffer.concat([e.subarray(1), Buffer.from('"}\n\n')]),
      ],
      [['line', { stream: 'stdout', line: 'é' }]],
    ],
    [
      'one character per chunk',
      [...(log('a') + log('b', 'stderr'))],
      [
        ['line', { stream: 'stdout', line: 'a' }],
        ['line', { stream: 'stderr', line: 'b' }],
      ],
    ],
    [
      'several blocks in one chunk, data lines joined, the last event line counting',
      [
        'event: message\nevent:  log \ndata: {"stream":\ndata:  "stdout","line":"x"} \nid: 4\n\n' +
          log('y'),
      ],
      [
        ['line', { stream: 'stdout', line: 'x' }],
        ['line', { stream: 'stdout', line: 'y' }],
      ],
    ],
    [
      'other events, a log without data and a line that fits no record',
      [
        'data: {"stream":"stdout","line":"unnamed"}\n\n',
        'event: ping\ndata: {}\n\nevent: log\n\n',
        log('odd', 'stdin'),
        log('kept'),
      ],
      [['line', { stream: 'stdout', line: 'kept' }]],
    ],
    [
      'CR LF never ends a block',
      ['event: log\r\ndata: {"stream":"stdout","line":"a"}\r\n\r\n'],
      [],
    ],
    [
      'nothing after the end, even in the same chunk',
      [log('a') + 'event: end\ndata:\n\n' + log('b'), log('c')],
      [['line', { stream: 'stdout', line: 'a' }], ['end']],
    ],
    [
      'a body that ends without an end event',
      [log('a')],
      [['line', { stream: 'stdout', line: 'a' }]],
    ],
  ])('%s', async (_name, chunks, expected) => {
    fake().script('GET', streamPath, { chunks, chunkDelayMs: 2 });
    const { calls, handlers } = recorder();
    streamProjectLogs(fake().address, 'demo', handlers);
    await eventually(() => expect(fake().requestsTo(streamPath)).toHaveLength(1));
    await eventually(() => expect(calls.length).toBeGreaterThanOrEqual(expected.length));
    await settle();
    expect(calls).toEqual(expected);
  });

  test('data that is not JSON ends the stream with the parse error', async () => {
    fake().script('GET', streamPath, { chunks: ['event: log\ndata: {oops\n\n', log('after')] });
    const { calls, handlers } = recorder();
    streamProjectLogs(fake().address, 'demo', handlers);
    await eventually(() => expect(calls).toHaveLength(1));
    await settle();
    expect(calls).toHaveLength(1);
    expect(calls[0]?.[0]).toBe('error');
    expect(calls[0]?.[1]).toBeInstanceOf(SyntaxError);
  });

  test.each([
    ['an unknown project', 404],
    ['a unit that is busy', 503],
  ])('%s fails with its status', async (_name, status) => {
    if (status !== 404) fake().script('GET', streamPath, { status, body: 'busy' });
    const { calls, handlers } = recorder();
    streamProjectLogs(fake().address, 'demo', handlers);
    await eventually(() => expect(calls).toHaveLength(1));
    expect(calls[0]?.[0]).toBe('error');
    expect((calls[0]?.[1] as Error).message).toBe(`Log stream failed: HTTP ${status}`);
  });

  test('close() while reading silences the stream', async () => {
    fake().state.addProject(makeProject('Demo'));
    const closedOne = recorder();
    const openOne = recorder();
    const stream = streamProjectLogs(fake().address, 'demo', closedOne.handlers);
    streamProjectLogs(fake().address, 'demo', openOne.handlers);
    await eventually(() => expect(fake().requestsTo(streamPath)).toHaveLength(2));
    fake().appendLog('demo', 'stdout', 'second');
    await eventually(() => expect(closedOne.calls).toHaveLength(1));
    stream.close();
    fake().appendLog('demo', 'stdout', 'third');
    fake().endLogStreams('demo');
    await eventually(() => expect(openOne.calls.at(-1)).toEqual(['end']));
    await settle();
    expect(closedOne.calls).toEqual([['line', { stream: 'stdout', line: 'second' }]]);
  });

  describe('a broken connection', () => {
    let server: Server | undefined;
    afterEach(async () => {
      const running = server;
      server = undefined;
      if (!running) return;
      running.closeAllConnections();
      await new Promise((resolve) => running.close(resolve));
    });

    test('reports once, also when it breaks in the middle of a block', async () => {
      server = createServer((_request, response) => {
        response.writeHead(200, { 'Content-Type': 'text/event-stream' });
        response.write(log('whole') + 'event: log\ndata: {"stream":"std');
        setTimeout(() => response.socket?.destroy(), 20);
      });
      await new Promise<void>((resolve) => server?.listen(0, '127.0.0.1', resolve));
      const { port } = server.address() as AddressInfo;
      const { calls, handlers } = recorder();
      streamProjectLogs(`127.0.0.1:${port}`, 'demo', handlers);
      await eventually(() => expect(calls).toHaveLength(2));
      await settle();
      expect(calls).toHaveLength(2);
      expect(calls[0]).toEqual(['line', { stream: 'stdout', line: 'whole' }]);
      expect(calls[1]?.[0]).toBe('error');
    });

    test('reports a refused connection', async () => {
      server = createServer();
      await new Promise<void>((resolve) => server?.listen(0, '127.0.0.1', resolve));
      const { port } = server.address() as AddressInfo;
      await new Promise((resolve) => server?.close(resolve));
      server = undefined;
      const { calls, handlers } = recorder();
      streamProjectLogs(`127.0.0.1:${port}`, 'demo', handlers);
      await eventually(() => expect(calls).toHaveLength(1));
      await settle();
      expect(calls).toHaveLength(1);
      expect(calls[0]?.[0]).toBe('error');
    });
  });
});
