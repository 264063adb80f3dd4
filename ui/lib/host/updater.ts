import { withChannel } from './channel';
import { invoke } from './invoke';

/** Progress of an update's download, in the order the core sends it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface OfferRecord {
  version: string;
  date?: string;
  body?: string;
  currentVersion: string;
  rawJson: unknown;
}

/** A newer version offered by the update endpoint. */
export class Update {
  readonly version: string;
  readonly date: string | undefined;
  readonly body: string | undefined;
  readonly currentVersion: string;
  readonly rawJson: unknown;

  constructor(record: OfferRecord) {
    this.version = record.version;
    this.date = record.date;
    this.body = record.body;
    this.currentVersion = record.currentVersion;
    this.rawJson = record.rawJson;
  }

  /**
   * Downloads the package, checks its signature and puts it in the program's place; resolves
   * once installed. The running program goes on until it is restarted.
   */
  async downloadAndInstall(onEvent: (event: DownloadEvent) => void = () => {}): Promise<void> {
    await withChannel(onEvent, (channel) =>
      invoke('host:updater.download_and_install', { onEvent: channel }),
    );
  }
}

/** Asks the update endpoint; resolves with the offer when it names a newer version, else null. */
export async function check(): Promise<Update | null> {
  const offer = await invoke<OfferRecord | null>('host:updater.check');
  return offer ? new Update(offer) : null;
}
