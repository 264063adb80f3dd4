import type { RequestFunction } from '../transport';

/** The unit's I/O pins; `count` comes from the unit's capabilities when the handle is made. */
export class GpioApi {
  constructor(
    private readonly fetch: RequestFunction,
    readonly count: number,
  ) {}

  reset(): Promise<void> {
    return this.fetch('/gpio/reset', { method: 'POST', reply: 'none' });
  }
}
