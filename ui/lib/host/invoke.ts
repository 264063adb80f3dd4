import { bridge } from './bridge';
import { Channel } from './channel';
import { CoreError } from './core-error';

/**
 * Calls a core command with named arguments. Resolves with its result (null for an
 * action); rejects with a CoreError whose message is the core's error text.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const wire: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    wire[key] = value instanceof Channel ? value.toJSON() : value;
  }
  const ipc = bridge();
  try {
    return (await ipc.invoke(command, wire)) as T;
  } catch (error) {
    throw new CoreError(error instanceof Error ? error.message : String(error));
  }
}
