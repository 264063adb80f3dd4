import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { FakeCore } from '../../tests/support/fake-core';
import { call, coreCommands } from './commands';

// Written by the core's own test from its command table.
const coreTable: unknown = JSON.parse(
  readFileSync(new URL('../../../core/src/commands/command_table.json', import.meta.url), 'utf8'),
);

describe('core command map', () => {
  test("has exactly the core's commands, kinds, argument keys and types", () => {
    const names = Object.fromEntries(
      Object.entries(coreCommands).map(([name, { kind, args }]) => [name, { kind, args }]),
    );
    expect(names).toEqual(coreTable);
  });
});

describe('call', () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore();
    core.install();
  });
  afterEach(() => FakeCore.uninstall());

  test('sends the name and arguments and resolves with the result', async () => {
    core.handle('wait_for_port', () => true).handle('is_expert_mode', () => false);
    await expect(
      call('wait_for_port', { host: '127.0.0.1', port: 22, timeoutMs: 5000, intervalMs: 200 }),
    ).resolves.toBe(true);
    await expect(call('is_expert_mode')).resolves.toBe(false);
    expect(core.calls).toEqual([
      {
        cmd: 'wait_for_port',
        args: { host: '127.0.0.1', port: 22, timeoutMs: 5000, intervalMs: 200 },
      },
      { cmd: 'is_expert_mode', args: {} },
    ]);
  });

  test("rejects with the core's error text", async () => {
    core.handle('list_serial_ports', () => {
      throw new Error('cannot list /dev');
    });
    await expect(call('list_serial_ports', { prefix: '/dev/ttyUSB' })).rejects.toThrow(
      /^cannot list \/dev$/,
    );
  });
});

// Never called: svelte-check proves each of these calls is refused (a line that compiles fails
// the check as an unused expectation).
export function refusedCalls() {
  // @ts-expect-error unknown command
  void call('upload_firmwar', {});
  // @ts-expect-error missing argument record
  void call('is_program_installed');
  // @ts-expect-error misspelt key
  void call('is_program_installed', { programm: 'node' });
  // @ts-expect-error ill-typed value
  void call('relay_board_open', { relay: '1' });
  // @ts-expect-error arguments for a command without any
  void call('is_expert_mode', { expert: true });
  // @ts-expect-error the result is a boolean
  const text: Promise<string> = call('is_expert_mode');
  return text;
}
