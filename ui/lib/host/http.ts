import { invoke } from './invoke';

// HTTP through the program, for http:// URLs only. The pages reach units with the web
// view's own fetch; this channel exists for completeness.

export interface HostHttpResponse {
  status: number;
  headers: [string, string][];
  body: Uint8Array;
}

let nextRequestId = 1;

export function fetchThroughHost(
  url: string,
  init: {
    method?: string;
    headers?: Record<string, string>;
    body?: string;
    timeoutMs?: number;
    signal?: AbortSignal;
  } = {},
): Promise<HostHttpResponse> {
  const requestId = nextRequestId++;
  const { signal, ...options } = init;
  const cancel = () => void invoke('host:http.cancel', { requestId }).catch(() => undefined);
  signal?.addEventListener('abort', cancel, { once: true });
  return invoke<{ status: number; headers: [string, string][]; body: number[] }>(
    'host:http.fetch',
    {
      url,
      requestId,
      ...options,
    },
  )
    .then((reply) => ({ ...reply, body: Uint8Array.from(reply.body) }))
    .finally(() => signal?.removeEventListener('abort', cancel));
}
