import type { RequestFunction } from '../transport';

/** Communication buses and USB host ports. */
export class ComApi {
  constructor(private readonly fetch: RequestFunction) {}

  reset(): Promise<void> {
    return this.fetch('/com/reset', { method: 'POST', reply: 'none' });
  }
}
