import { describe, expect, test } from './harness/app';

// The fake core the page tests stand on: same global, same contract as the shell's shim.
describe('fake core bridge', () => {
  test('commands resolve with the handler result or reject with its error text', async ({
    app,
  }) => {
    app.host.handle('is_expert_mode', () => true);
    app.host.handle('wait_for_port', () => {
      throw new Error('wait_for_port: timed out');
    });
    await app.goto('/about');
    const outcome = await app.page.evaluate(async () => {
      const ipc = window.__KX4800_IPC__;
      const text = (p: Promise<unknown>) =>
        p.then(
          (v) => ({ value: v }),
          (e: Error) => ({ error: e.message }),
        );
      return [
        await text(ipc.invoke('is_expert_mode')),
        await text(ipc.invoke('wait_for_port', { host: '127.0.0.1', port: 22 })),
        await text(ipc.invoke('no_such_command')),
      ];
    });
    expect(outcome).toEqual([
      { value: true },
      { error: 'wait_for_port: timed out' },
      { error: 'Command no_such_command not found' },
    ]);
    // The frame's own start-up calls come first; the page's follow in its order.
    const own = new Set(['wait_for_port', 'no_such_command']);
    expect(app.host.calls.filter((c) => own.has(c.cmd))).toEqual([
      { cmd: 'wait_for_port', args: { host: '127.0.0.1', port: 22 } },
      { cmd: 'no_such_command', args: {} },
    ]);
  });

  test('answers arrive as JSON values with their keys in the order written', async ({ app }) => {
    app.host.handle('get_discovered_kx4800', () => [
      { ips: ['192.168.77.1'], hostname: 'kx-a', port: 8080, gone: undefined },
    ]);
    await app.goto('/about');
    const seen = await app.page.evaluate(async () => {
      const units = (await window.__KX4800_IPC__.invoke('get_discovered_kx4800')) as object[];
      return units.map((unit) => Object.keys(unit));
    });
    expect(seen).toEqual([['ips', 'hostname', 'port']]);
  });

  test('events and channel messages reach the page in order', async ({ app }) => {
    app.host.handle('upload_firmware', async (args) => {
      for (const sent of [1, 2, 3]) {
        await app.host.send(args.onProgress, { event: 'Progress', data: { sent, total: 3 } });
      }
      await app.host.send(args.onProgress, { event: 'Finished' });
      return null;
    });
    await app.goto('/settings');
    // Listening is done (and awaited) before the event is sent.
    await app.page.evaluate(() => {
      const seen = new Promise((resolve) => {
        window.__KX4800_IPC__.listen('kx4800-devices-updated', resolve);
      });
      Object.assign(window, { seen });
    });
    await app.host.emit('kx4800-devices-updated', null);
    expect(await app.page.evaluate(() => (window as unknown as { seen: unknown }).seen)).toBeNull();

    const messages = await app.page.evaluate(async () => {
      const seen: unknown[] = [];
      const channel = window.__KX4800_IPC__.createChannel((m) => seen.push(m));
      await window.__KX4800_IPC__.invoke('upload_firmware', {
        onProgress: `__CHANNEL__:${channel.id}`,
      });
      return seen;
    });
    expect(messages).toEqual([
      { event: 'Progress', data: { sent: 1, total: 3 } },
      { event: 'Progress', data: { sent: 2, total: 3 } },
      { event: 'Progress', data: { sent: 3, total: 3 } },
      { event: 'Finished' },
    ]);
  });
});
