import type { RequestFunction } from '../transport';

export class RelaysApi {
  constructor(private readonly fetch: RequestFunction) {}

  reset(): Promise<void> {
    return this.fetch('/relays/reset', { method: 'POST', reply: 'none' });
  }
}
