import { invoke } from './invoke';

export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error';

/**
 * Forwards a record into the program's log, under `target` (default "webview"), through
 * the same level filter and line layout as the program's own records.
 */
export async function forwardLog(level: LogLevel, message: string, target?: string): Promise<void> {
  await invoke(
    'host:log.forward',
    target === undefined ? { level, message } : { level, message, target },
  );
}
