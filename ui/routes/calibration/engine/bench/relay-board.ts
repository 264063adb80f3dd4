import { call } from '$lib/host/commands';

/** The jig's relay board in the core's slot; every operation is one core command. */
export class RelayBoardClient {
  static async create(path: string): Promise<RelayBoardClient> {
    await call('connect_relay_board', { path });
    return new RelayBoardClient();
  }

  async open(relay: number): Promise<void> {
    await call('relay_board_open', { relay });
  }

  async close(relay: number): Promise<void> {
    await call('relay_board_close', { relay });
  }

  async set(relay: number, closed: boolean): Promise<void> {
    await call('relay_board_set', { relay, closed });
  }

  /** Opens relays 0 to 49 in order. */
  async openAll(): Promise<void> {
    await call('relay_board_open_all');
  }

  async disconnect(): Promise<void> {
    await call('disconnect_relay_board');
  }
}
