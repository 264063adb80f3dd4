import * as v from 'valibot';
import { hostPort } from './address';
import { ReplyValidationError, throwDeviceError } from './errors';

export type Method = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export const defaultTimeoutMs = 1000;
export const sessionHeader = 'X-KX4800-Session';

type AnySchema = v.GenericSchema<unknown, unknown>;

/**
 * How a reply is read: validated against a record, ignored ('none'), taken as it is
 * ('as-is', the default), or read by the operation itself.
 */
export type ReplyHandling<T> =
  v.GenericSchema<unknown, T> | 'none' | 'as-is' | ((response: Response) => Promise<T>);

/** One call: the body is JSON (`json`), raw bytes (`raw`) or absent. */
export interface Call<T = unknown> {
  method?: Method;
  json?: unknown;
  raw?: BodyInit;
  headers?: Record<string, string | undefined>;
  timeoutMs?: number;
  reply?: ReplyHandling<T>;
}

/** A handle's request function: one call to the unit API, never retried. */
export type RequestFunction = <T = unknown>(path: string, call?: Call<T>) => Promise<T>;

export function baseUrl(host: string): string {
  return `http://${hostPort(host)}/v0`;
}

export function callUrl(base: string, path: string): string {
  return `${base.replace(/\/+$/, '')}/${path.replace(/^\/+/, '')}`;
}

/** Header entries in order, a later name replacing an earlier one whatever its case. */
function mergeHeaders(entries: [string, string | undefined][]): [string, string][] {
  const merged = new Map<string, [string, string | undefined]>();
  for (const [name, value] of entries) {
    merged.delete(name.toLowerCase());
    merged.set(name.toLowerCase(), [name, value]);
  }
  return [...merged.values()].filter((e): e is [string, string] => e[1] !== undefined);
}

/** Sends one call and hands back the raw reply; the time-out also covers reading the body. */
export function send(
  base: string,
  path: string,
  call: Call<unknown>,
  token: string | undefined,
): Promise<Response> {
  const isJson = call.json !== undefined;
  const headers = mergeHeaders([
    ['content-type', isJson ? 'application/json' : undefined],
    [sessionHeader, token],
    ...Object.entries(call.headers ?? {}),
  ]);
  return fetch(callUrl(base, path), {
    method: call.method ?? 'GET',
    headers,
    body: isJson ? JSON.stringify(call.json) : call.raw,
    signal: AbortSignal.timeout(call.timeoutMs ?? defaultTimeoutMs),
  });
}

/** The default reading: JSON, else text; empty, false, 0 and "" give null. */
export async function readReply(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return text;
  }
  return value === false || value === 0 || value === '' ? null : value;
}

export function validateReply<T>(schema: v.GenericSchema<unknown, T>, reply: unknown): T {
  const result = v.safeParse(schema, reply);
  if (!result.success) throw new ReplyValidationError(result.issues, reply);
  return result.output;
}

/** Checks an argument before sending; a failure raises valibot's error and nothing is sent. */
export function validateArgument<T>(schema: v.GenericSchema<unknown, T>, value: unknown): T {
  return v.parse(schema, value);
}

async function handleReply<T>(response: Response, handling: ReplyHandling<T>): Promise<T> {
  if (handling === 'none') {
    await response.body?.cancel();
    return undefined as T;
  }
  if (handling === 'as-is') return (await readReply(response)) as T;
  if (typeof handling === 'function') return handling(response);
  return validateReply(handling as AnySchema, await readReply(response)) as T;
}

/** The request function of a handle on `host`; `token` is read at every call. */
export function createRequest(host: string, token: () => string | undefined): RequestFunction {
  const base = baseUrl(host);
  return async <T>(path: string, call: Call<T> = {}): Promise<T> => {
    const response = await send(base, path, call, token());
    if (response.status < 200 || response.status > 299) {
      return throwDeviceError(response, call.method ?? 'GET');
    }
    return handleReply(response, call.reply ?? 'as-is');
  };
}
