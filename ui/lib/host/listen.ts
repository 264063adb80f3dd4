import { bridge } from './bridge';

export type Unlisten = () => void;

/** Listens to a named core event; the returned function stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return bridge().listen(event, (payload) => handler(payload as T));
}
