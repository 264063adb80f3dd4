import * as v from 'valibot';
import { hostPort } from './address';
import { LogLine } from './records';

export interface LogStreamHandlers {
  onLine: (line: LogLine) => void;
  /** The unit ended the stream. */
  onEnd?: () => void;
  /** The error that ended the stream. */
  onError?: (error: unknown) => void;
}

export interface LogStreamOptions {
  /** How many earlier lines the unit starts with. */
  tail?: number;
}

export interface LogStream {
  close(): void;
}

const defaultTail = 1000;
const blockEnd = '\n\n';

interface Block {
  name: string;
  data: string;
}

/** A block of server-sent event lines; only LF ends a line. */
function parseBlock(block: string): Block {
  let name = 'message';
  let data = '';
  for (const line of block.split('\n')) {
    if (line.startsWith('event:')) name = line.slice('event:'.length).trim();
    else if (line.startsWith('data:')) data += line.slice('data:'.length).trim();
  }
  return { name, data };
}

/**
 * Follows a project's log as the unit streams it, from `tail` earlier lines on. Returns at once;
 * after `close()` no handler is called again.
 */
export function streamProjectLogs(
  host: string,
  id: string,
  handlers: LogStreamHandlers,
  options: LogStreamOptions = {},
): LogStream {
  const url = `http://${hostPort(host)}/v0/management/projects/${id}/logs/stream?tail=${options.tail ?? defaultTail}`;
  const abort = new AbortController();
  let stopped = false;
  const stop = () => {
    stopped = true;
    abort.abort();
  };

  /** Handles one block; false once the stream is over. */
  const handle = ({ name, data }: Block): boolean => {
    if (name === 'end') {
      stop();
      handlers.onEnd?.();
      return false;
    }
    if (name === 'log' && data !== '') {
      const line = v.safeParse(LogLine, JSON.parse(data));
      if (line.success) handlers.onLine(line.output);
    }
    return true;
  };

  const run = async () => {
    const response = await fetch(url, { signal: abort.signal });
    if (response.status < 200 || response.status > 299 || !response.body) {
      throw new Error(`Log stream failed: HTTP ${response.status}`);
    }
    const reader = response.body.getReader();
    const decoder = new TextDecoder('utf-8');
    let buffer = '';
    for (;;) {
      const { done, value } = await reader.read();
      if (stopped) return;
      if (done) {
        stop();
        return;
      }
      buffer += decoder.decode(value, { stream: true });
      let end: number;
      while ((end = buffer.indexOf(blockEnd)) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + blockEnd.length);
        if (!handle(parseBlock(block)) || stopped) return;
      }
    }
  };

  run().catch((error: unknown) => {
    if (stopped) return;
    stop();
    handlers.onError?.(error);
  });

  return { close: stop };
}
