import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Kx4800Ipc } from './ipc';
import * as dialog from './dialog';
import * as fs from './fs';
import { fetchThroughHost } from './http';
import { forwardLog } from './log';
import { openUrl } from './opener';
import { restoreWindowState, saveWindowState, windowStateFilename } from './window-state';

// Records the host calls and answers each from a table by name.
let calls: { cmd: string; args: Record<string, unknown> | undefined }[];
let answers: Record<string, (args: Record<string, unknown> | undefined) => Promise<unknown>>;
beforeEach(() => {
  calls = [];
  answers = {};
  const ipc: Kx4800Ipc = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return answers[cmd]?.(args) ?? Promise.resolve(null);
    },
    listen: () => () => undefined,
    createChannel: () => ({ id: 1, close: () => undefined }),
  };
  (globalThis as { window?: unknown }).window = { __KX4800_IPC__: ipc };
});
afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('host service modules', () => {
  test('call the host services by name with their arguments', async () => {
    answers['host:dialog.save'] = async () => '/tmp/calibration.json';
    await expect(dialog.save({ defaultPath: 'calibration.json' })).resolves.toBe(
      '/tmp/calibration.json',
    );
    await fs.writeTextFile('/tmp/calibration.json', '{}');
    await openUrl('mailto:support@example.com');
    await forwardLog('warn', 'update failed', 'updater');
    await saveWindowState();
    await restoreWindowState('main', 3);
    answers['host:window_state.filename'] = async () => 'window-state.json';
    await expect(windowStateFilename()).resolves.toBe('window-state.json');
    expect(calls).toEqual([
      { cmd: 'host:dialog.save', args: { defaultPath: 'calibration.json' } },
      { cmd: 'host:fs.write_text_file', args: { path: '/tmp/calibration.json', contents: '{}' } },
      { cmd: 'host:opener.open_url', args: { url: 'mailto:support@example.com' } },
      {
        cmd: 'host:log.forward',
        args: { level: 'warn', message: 'update failed', target: 'updater' },
      },
      { cmd: 'host:window_state.save', args: { flags: 63 } },
      { cmd: 'host:window_state.restore', args: { label: 'main', flags: 3 } },
      { cmd: 'host:window_state.filename', args: {} },
    ]);
  });

  test("a refusal reaches the caller as the program's error text", async () => {
    answers['host:opener.open_url'] = async () => {
      throw new Error('Opening the URL ftp://x is not allowed');
    };
    await expect(openUrl('ftp://x')).rejects.toThrow('Opening the URL ftp://x is not allowed');
  });

  test('binary answers become bytes', async () => {
    answers['host:fs.read_file'] = async () => [0, 255, 7];
    answers['host:http.fetch'] = async () => ({
      status: 200,
      headers: [['a', 'b']],
      body: [104, 105],
    });
    expect(await fs.readFile('/p')).toEqual(Uint8Array.from([0, 255, 7]));
    const reply = await fetchThroughHost('http://127.0.0.1/');
    expect(new TextDecoder().decode(reply.body)).toBe('hi');
  });

  test('aborting an HTTP request cancels it by its id', async () => {
    let finish: (value: unknown) => void = () => undefined;
    answers['host:http.fetch'] = () => new Promise((resolve) => (finish = resolve));
    const abort = new AbortController();
    const pending = fetchThroughHost('http://127.0.0.1/slow', { signal: abort.signal });
    abort.abort();
    finish({ status: 200, headers: [], body: [] });
    await pending;
    const fetchCall = calls.find((c) => c.cmd === 'host:http.fetch');
    const cancelCall = calls.find((c) => c.cmd === 'host:http.cancel');
    expect(cancelCall?.args).toEqual({ requestId: fetchCall?.args?.requestId });
  });
});
