import { RelayRecord, RelayStates, type RelayState } from '../records/relay';
import type { RequestFunction } from '../transport';

export class Relay {
  private readonly path: string;

  constructor(
    private readonly fetch: RequestFunction,
    readonly id: number,
  ) {
    this.path = `/relays/${id}`;
  }

  async read(): Promise<RelayState> {
    return (await this.fetch(this.path, { reply: RelayRecord })).state;
  }

  async is_open(): Promise<boolean> {
    return (await this.read()) === 'open';
  }

  async is_closed(): Promise<boolean> {
    return (await this.read()) === 'closed';
  }

  open(): Promise<RelayState> {
    return this.act('open');
  }

  close(): Promise<RelayState> {
    return this.act('close');
  }

  private async act(action: 'open' | 'close'): Promise<RelayState> {
    const reply = await this.fetch(this.path, {
      method: 'POST',
      json: { action },
      reply: RelayRecord,
    });
    return reply.state;
  }
}

export class RelaysApi {
  constructor(private readonly fetch: RequestFunction) {}

  reset(): Promise<void> {
    return this.fetch('/relays/reset', { method: 'POST', reply: 'none' });
  }

  /** Every relay's state, in relay order. */
  read(): Promise<RelayState[]> {
    return this.fetch('/relays', { reply: RelayStates });
  }

  open(): Promise<RelayState[]> {
    return this.fetch('/relays', { method: 'POST', json: { action: 'open' }, reply: RelayStates });
  }

  close(): Promise<RelayState[]> {
    return this.fetch('/relays', { method: 'POST', json: { action: 'close' }, reply: RelayStates });
  }

  /** Relay numbers are left to the unit to judge. */
  relay(id: number): Relay {
    return new Relay(this.fetch, id);
  }
}
