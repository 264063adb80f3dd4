import { bridge } from './bridge';
import { Channel } from './channel';

/**
 * Calls a core command with named arguments. Resolves with its result (null for an
 * action); rejects with an Error whose message is the core's error text.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const wire: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) {
    wire[key] = value instanceof Channel ? value.toJSON() : value;
  }
  return (await bridge().invoke(command, wire)) as T;
}
