import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import type { Kx4800Ipc } from './ipc';
import { Channel, CoreError, listen } from './index';
import { invoke } from './invoke';

// A bridge double standing in for the shell's injected global.
function fakeBridge() {
  const calls: { cmd: string; args: Record<string, unknown> | undefined }[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, (message: unknown) => void>();
  let nextChannel = 7;
  let answer: (cmd: string) => Promise<unknown> = async () => null;
  const ipc: Kx4800Ipc = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      return answer(cmd);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    createChannel(onMessage) {
      const id = nextChannel++;
      channels.set(id, onMessage);
      return { id, close: () => channels.delete(id) };
    },
  };
  return {
    ipc,
    calls,
    answerWith: (fn: (cmd: string) => Promise<unknown>) => (answer = fn),
    emit: (event: string, payload: unknown) => listeners.get(event)?.forEach((h) => h(payload)),
    send: (id: number, message: unknown) => channels.get(id)?.(message),
  };
}

let fake: ReturnType<typeof fakeBridge>;
beforeEach(() => {
  fake = fakeBridge();
  (globalThis as { window?: unknown }).window = { __KX4800_IPC__: fake.ipc };
});
afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('invoke', () => {
  test('passes the arguments and resolves with the result', async () => {
    fake.answerWith(async (cmd) => (cmd === 'is_expert_mode' ? true : null));
    await expect(invoke('is_expert_mode')).resolves.toBe(true);
    await expect(invoke('wait_for_port', { host: '10.0.0.2', port: 22 })).resolves.toBeNull();
    expect(fake.calls).toEqual([
      { cmd: 'is_expert_mode', args: {} },
      { cmd: 'wait_for_port', args: { host: '10.0.0.2', port: 22 } },
    ]);
  });

  test("rejects with the core's error text", async () => {
    fake.answerWith(async (cmd) => {
      throw new Error(`Command ${cmd} not found`);
    });
    await expect(invoke('nope')).rejects.toThrow(/^Command nope not found$/);
    await expect(invoke('nope')).rejects.toBeInstanceOf(CoreError);
  });

  test('sends a channel argument as its wire form', async () => {
    const progress = new Channel();
    await invoke('upload_firmware', { filePath: '/tmp/a.raucb', onProgress: progress });
    expect(fake.calls[0]?.args).toEqual({
      filePath: '/tmp/a.raucb',
      onProgress: `__CHANNEL__:${progress.id}`,
    });
  });

  test('fails clearly outside the shell', async () => {
    delete (globalThis as { window?: unknown }).window;
    await expect(invoke('is_expert_mode')).rejects.toThrow('host bridge is not available');
  });
});

describe('listen and Channel', () => {
  test('delivers events until unlistened', () => {
    const seen: unknown[] = [];
    const stop = listen('kx4800-devices-updated', (payload) => seen.push(payload));
    fake.emit('kx4800-devices-updated', null);
    fake.emit('other', 1);
    stop();
    fake.emit('kx4800-devices-updated', null);
    expect(seen).toEqual([null]);
  });

  test('delivers channel messages in order, to the current handler, until closed', () => {
    const first: unknown[] = [];
    const later: unknown[] = [];
    const channel = new Channel<number>((n) => first.push(n));
    fake.send(channel.id, 1);
    channel.onmessage = (n) => later.push(n);
    fake.send(channel.id, 2);
    fake.send(channel.id, 3);
    channel.close();
    fake.send(channel.id, 4);
    expect([first, later]).toEqual([[1], [2, 3]]);
  });
});
