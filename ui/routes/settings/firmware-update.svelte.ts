import {
  candidateAddresses,
  DeviceClient,
  hostPort,
  type BundleInfo,
  type KX4800Device,
} from '$lib/device';
import { call, withChannel, type ServerManifest, type UploadProgressEvent } from '$lib/host';
import { open as openFileDialog } from '$lib/host/dialog';
import { isCertificateTimeError } from '$lib/shell/device-identity';
import { errorMessage } from '$lib/utils/error-text';
import { every, systemClock, type Clock } from '$lib/utils/clock';

export type StepState =
  | 'select-file'
  | 'uploading'
  | 'confirm'
  | 'installing'
  | 'reboot'
  | 'verifying'
  | 'confirming'
  | 'done';
export type UpdateMode = 'auto' | 'manual';

export const installPollMs = 500;
export const reconnectPeriodMs = 2000;
export const reconnectWindowMs = 60_000;
export const bootPeriodMs = 2000;
export const bootWindowMs = 90_000;
export const bundleFilter = { name: 'RAUC Bundle', extensions: ['raucb'] };

export const clockMessage =
  "Your computer's clock is wrong, so the firmware update was rejected. Fix your computer's date and time, then try again. If it still fails, contact Morvanta support.";
export const reconnectMessage =
  'The device did not reconnect within 1 minute. It may still be rebooting — close this dialog and wait for it to reappear in the device list.';
export const bootMessage =
  'The device did not confirm the update. It may revert to the previous version after a power cycle. Power-cycle the device and try the update again; contact Morvanta support if this persists.';

type Progress = (event: UploadProgressEvent) => void;

/** What the flow reaches outside itself; the defaults are the core and the unit. */
export interface FirmwareUpdatePorts {
  clock: Clock;
  pickBundle: () => Promise<string | null>;
  upload: (
    args: { filePath: string; url: string; filename: string },
    onProgress: Progress,
  ) => Promise<unknown>;
  stream: (
    args: { cdnUrl: string; deviceUrl: string; filename: string },
    onProgress: Progress,
  ) => Promise<unknown>;
  cancel: () => void;
  discovered: () => Promise<KX4800Device[]>;
  open: (address: string) => Promise<DeviceClient>;
}

export const corePorts = (): FirmwareUpdatePorts => ({
  clock: systemClock,
  pickBundle: async () => {
    const picked = await openFileDialog({ filters: [bundleFilter] });
    return typeof picked === 'string' ? picked : null;
  },
  upload: (args, onProgress) =>
    withChannel(onProgress, (onProgress) => call('upload_firmware', { ...args, onProgress })),
  stream: (args, onProgress) =>
    withChannel(onProgress, (onProgress) =>
      call('stream_firmware_from_cdn', { ...args, onProgress }),
    ),
  cancel: () => {
    call('cancel_firmware_upload').catch(() => {});
  },
  discovered: () => call('get_discovered_kx4800'),
  open: (address) => DeviceClient.open(address, { readonly: true }),
});

/** `sent` of `total` in whole percent, halves up; 0 without a total. */
export function transferPercent(sent: number, total: number): number {
  return total > 0 ? Math.round((sent * 100) / total) : 0;
}

export function updateUrl(device: DeviceClient): string {
  return `http://${hostPort(device.host)}/v0/management/update/upload`;
}

const lastPathPart = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/** A repeating wait whose attempts start on time, whether or not the one before has ended. */
class Repeat {
  readonly #abort = new AbortController();

  constructor(clock: Clock, period: number, attempt: (repeat: Repeat) => Promise<void>) {
    void every(clock, period, this.#abort.signal, () => void attempt(this));
  }

  get stopped(): boolean {
    return this.#abort.signal.aborted;
  }

  stop(): void {
    this.#abort.abort();
  }
}

/**
 * One unit's firmware update, from the clock step to the confirmed boot. The dialog shows
 * its fields and calls its actions; it never outlives the dialog (`dispose`).
 */
export class FirmwareUpdate {
  step = $state<StepState>('select-file');
  bundle = $state.raw<BundleInfo | null>(null);
  error = $state<string | null>(null);
  transferPercent = $state(0);
  installPercent = $state(0);
  status = $state('');
  newVersion = $state<string | null>(null);

  #install: Repeat | undefined;
  #reconnect: Repeat | undefined;
  #boot: Repeat | undefined;

  constructor(
    readonly device: DeviceClient,
    readonly mode: UpdateMode,
    private readonly manifest: ServerManifest | null,
    private readonly ports: FirmwareUpdatePorts = corePorts(),
  ) {
    this.step = mode === 'auto' ? 'uploading' : 'select-file';
  }

  get stage(): 1 | 2 | 3 {
    if (this.step === 'select-file' || this.step === 'uploading') return 1;
    if (this.step === 'confirm' || this.step === 'installing') return 2;
    return 3;
  }

  async #syncClock(): Promise<void> {
    console.info('Synchronizing device time before update');
    try {
      await this.device.management.setDatetime(new Date(this.ports.clock.now()));
    } catch (error) {
      console.warn('Failed to synchronize device time before update', error);
    }
  }

  #onProgress: Progress = (message) => {
    if (message.event !== 'Progress') return;
    this.transferPercent = transferPercent(message.data.sent, message.data.total);
  };

  async #transfer(send: () => Promise<unknown>, busyText: string, failure: string) {
    this.step = 'uploading';
    this.error = null;
    this.transferPercent = 0;
    this.status = 'Synchronizing time...';
    await this.#syncClock();
    this.status = busyText;
    try {
      await send();
      this.transferPercent = 100;
      this.bundle = await this.device.management.bundle_info();
      this.step = 'confirm';
      this.status = '';
    } catch (error) {
      const text = errorMessage(error);
      const cancelled =
        this.mode === 'manual' ? text.includes('cancelled') : text.toLowerCase().includes('cancel');
      if (cancelled) return;
      console.error(failure, error);
      this.step = 'select-file';
      this.error = isCertificateTimeError(text) ? clockMessage : text || failure;
    }
  }

  /** Manual mode: the user picks a bundle file, the core sends it. */
  async uploadFile(): Promise<void> {
    const filePath = await this.ports.pickBundle();
    if (filePath === null) return;
    await this.#transfer(
      () =>
        this.ports.upload(
          { filePath, url: updateUrl(this.device), filename: lastPathPart(filePath) },
          this.#onProgress,
        ),
      'Uploading...',
      'Upload failed',
    );
  }

  /** Automatic mode: the core streams the manifest's bundle to the unit. */
  async download(): Promise<void> {
    const manifest = this.manifest;
    if (!manifest) {
      this.error = 'No firmware manifest available';
      this.step = 'select-file';
      return;
    }
    await this.#transfer(
      () =>
        this.ports.stream(
          {
            cdnUrl: manifest.url,
            deviceUrl: updateUrl(this.device),
            filename: lastPathPart(manifest.url),
          },
          this.#onProgress,
        ),
      'Downloading & uploading...',
      'Transfer failed',
    );
  }

  async install(): Promise<void> {
    this.step = 'installing';
    this.installPercent = 0;
    this.status = 'Installing...';
    this.error = null;
    try {
      await this.device.management.install_update();
    } catch (error) {
      this.step = 'confirm';
      this.error = errorMessage(error) || 'Failed to start installation';
      return;
    }
    this.#install?.stop();
    this.#install = new Repeat(this.ports.clock, installPollMs, (poll) => this.#pollInstall(poll));
  }

  async #pollInstall(poll: Repeat): Promise<void> {
    try {
      const status = await this.device.management.update_status();
      if (poll.stopped) return;
      if (status.state === 'installing') {
        this.installPercent = status.progress;
        this.status = status.message || 'Installing...';
      } else if (status.state === 'failed') {
        poll.stop();
        this.error = status.error || 'Update failed';
        this.status = '';
        this.step = 'confirm';
      } else if (this.step === 'installing') {
        poll.stop();
        this.installPercent = 100;
        this.status = '';
        this.step = 'reboot';
      }
    } catch (error) {
      if (poll.stopped) return;
      poll.stop();
      this.error = errorMessage(error) || 'Failed to check update status';
      this.step = 'confirm';
    }
  }

  async reboot(): Promise<void> {
    try {
      await this.device.management.reboot();
    } catch (error) {
      this.error = errorMessage(error) || 'Reboot failed';
      return;
    }
    this.step = 'verifying';
    this.newVersion = null;
    this.error = null;
    const deadline = this.ports.clock.now() + reconnectWindowMs;
    this.#reconnect?.stop();
    this.#reconnect = new Repeat(this.ports.clock, reconnectPeriodMs, (timer) =>
      this.#tryReconnect(timer, deadline),
    );
  }

  async #tryReconnect(timer: Repeat, deadline: number): Promise<void> {
    const hostname = this.device.info.hostname;
    let record: KX4800Device | undefined;
    try {
      record = (await this.ports.discovered()).find((d) => d.hostname === hostname);
    } catch {
      record = undefined;
    }
    const candidates = candidateAddresses(this.device.host, record);
    let handle: DeviceClient | undefined;
    try {
      handle = await Promise.any(candidates.map((address) => this.ports.open(address)));
    } catch {
      handle = undefined;
    }
    // Only the first attempt that decides acts; later ones find the timer stopped.
    if (timer.stopped) return;
    if (handle) {
      timer.stop();
      this.newVersion = handle.info.firmware_version;
      this.step = 'confirming';
      this.#confirmBoot(handle);
    } else if (this.ports.clock.now() >= deadline) {
      timer.stop();
      this.error = reconnectMessage;
    }
  }

  #confirmBoot(handle: DeviceClient): void {
    const deadline = this.ports.clock.now() + bootWindowMs;
    this.#boot?.stop();
    this.#boot = new Repeat(this.ports.clock, bootPeriodMs, async (timer) => {
      const status = await handle.management.update_status().catch(() => undefined);
      if (timer.stopped) return;
      if (status && (status.boot === undefined || status.boot === 'confirmed')) {
        timer.stop();
        this.step = 'done';
      } else if (this.ports.clock.now() >= deadline) {
        timer.stop();
        this.error = bootMessage;
      }
    });
  }

  #stopTimers(): void {
    for (const timer of [this.#install, this.#reconnect, this.#boot]) timer?.stop();
    this.#install = this.#reconnect = this.#boot = undefined;
  }

  /** Back to the first step; a transfer under way is cancelled, nothing on the unit undone. */
  reset(): void {
    this.ports.cancel();
    this.step = 'select-file';
    this.bundle = null;
    this.error = null;
    this.newVersion = null;
    this.transferPercent = 0;
    this.installPercent = 0;
    this.status = '';
    this.#stopTimers();
  }

  /** The dialog is gone: nothing it started may run on. */
  dispose(): void {
    this.ports.cancel();
    this.#stopTimers();
  }
}
