import { hostPort } from '$lib/device';
import { systemClock, type Clock } from '$lib/utils/clock';

export const resetRequestTimeoutMs = 10_000;

export interface ResetRequestDeps {
  clock?: Clock;
  fetch?: typeof fetch;
}

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The unit's reason for refusing the reset, as the operator reads it. */
export async function describeResetFailure(response: Response): Promise<string> {
  const base = `Factory reset request failed with HTTP ${response.status} ${response.statusText}`;
  try {
    if ((response.headers.get('content-type') ?? '').includes('application/json')) {
      const body: unknown = await response.json();
      const fields = (typeof body === 'object' && body !== null ? body : {}) as Record<
        string,
        unknown
      >;
      if (typeof fields.message !== 'string') return `${base}: ${JSON.stringify(body)}`;
      const { code, suggestion, path } = fields;
      let text = fields.message;
      if (typeof code === 'string' || typeof code === 'number') text += ` (${code})`;
      if (nonEmptyText(suggestion)) text += `\nSuggestion: ${suggestion}`;
      if (nonEmptyText(path)) text += `\nPath: ${path}`;
      return text;
    }
    const text = await response.text();
    return text === '' ? base : `${base}: ${text}`;
  } catch {
    return base;
  }
}

/**
 * Asks the unit at `host` to reset itself to `serial`, past the unit client library and
 * without a session. A unit may reboot before it answers, so a time-out or a lost connection
 * counts as accepted; only an answer other than 2xx is a refusal.
 */
export async function sendFactoryReset(
  host: string,
  serial: string,
  { clock = systemClock, fetch: send = fetch }: ResetRequestDeps = {},
): Promise<void> {
  const request = new AbortController();
  const timer = new AbortController();
  void clock.sleep(resetRequestTimeoutMs, timer.signal).then(() => {
    if (!timer.signal.aborted) request.abort();
  });
  let response: Response;
  try {
    response = await send(`http://${hostPort(host)}/v0/management/factory_reset`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ confirm: true, serial_number: serial.trim() }),
      signal: request.signal,
    });
  } catch {
    return;
  } finally {
    timer.abort();
  }
  if (response.ok) return;
  throw new Error(await describeResetFailure(response));
}
