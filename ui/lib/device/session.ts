import { throwDeviceError } from './errors';
import { SessionGrant, SessionState } from './records';
import { send, validateArgument, type RequestFunction } from './transport';

export const sessionTimeoutMs = 30_000;

/** What a session request says about its holder; absent keys are left out. */
export interface SessionRequest {
  kind: string;
  label?: string;
  project?: string;
}

/**
 * Asks the unit for a session. A unit without sessions (404, 405) gives no token;
 * any other refusal fails. Sent without a session header.
 */
export async function openSession(
  base: string,
  request: SessionRequest,
): Promise<string | undefined> {
  const response = await send(
    base,
    '/session/open',
    { method: 'POST', json: request, timeoutMs: sessionTimeoutMs },
    undefined,
  );
  if (response.status === 404 || response.status === 405) return undefined;
  if (response.status < 200 || response.status > 299) return throwDeviceError(response, 'POST');
  return validateArgument(SessionGrant, await response.json()).token;
}

export class SessionApi {
  constructor(private readonly fetch: RequestFunction) {}

  state(): Promise<SessionState> {
    return this.fetch('/session/state', { reply: SessionState });
  }
}
