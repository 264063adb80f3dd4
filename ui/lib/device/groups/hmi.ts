import type { RequestFunction } from '../transport';

/** The unit's front panel: screen, speaker and knob. */
export class HmiApi {
  constructor(private readonly fetch: RequestFunction) {}

  reset(): Promise<void> {
    return this.fetch('/hmi/reset', { method: 'POST', reply: 'none' });
  }
}
