import { call, listen, type Unlisten } from '$lib/host';
import { every, systemClock, type Clock } from '$lib/utils/clock';
import { DiscoveryLoop, openReadOnly, type DiscoveryDeps } from './loop';

export const loopIntervalMs = 1000;
/**
 * The manifest request has no time-out of its own, and an unreachable content host can hold a
 * connection for minutes; the loop and the change subscription do not wait longer than this.
 */
export const manifestWaitMs = 10_000;

/** Waits for `work` or `ms`, whichever ends first; `work` goes on either way. */
async function waitAtMost(
  clock: Clock,
  work: Promise<unknown>,
  ms: number,
  signal: AbortSignal,
): Promise<boolean> {
  const settled = new AbortController();
  const stop = () => settled.abort();
  signal.addEventListener('abort', stop, { once: true });
  try {
    return await Promise.race([
      work.then(() => false),
      clock.sleep(ms, settled.signal).then(() => true),
    ]);
  } finally {
    signal.removeEventListener('abort', stop);
    settled.abort();
  }
}

export interface StartChainDeps extends Partial<DiscoveryDeps> {
  store: DiscoveryDeps['store'];
  calibrationBusy: DiscoveryDeps['calibrationBusy'];
  setExpert: (expert: boolean) => void;
  /** The application update check; its offer, if any, opens the update dialog. */
  checkForUpdates: () => Promise<unknown>;
  offerUpdate: (offer: unknown) => void;
  fetchManifest: () => Promise<void>;
  /** The time source of the loop and of the manifest wait. */
  clock?: Clock;
}

/**
 * What the frame runs from its first showing: the expert flag, the update policy, a first
 * scan, the firmware manifest, then the 1000 ms loop and the change subscription. Each step
 * waits for the one before; a failing step ends the chain.
 */
export class StartChain {
  readonly loop: DiscoveryLoop;
  readonly #clock: Clock;
  readonly #stop = new AbortController();
  #unlisten: Unlisten | undefined;

  constructor(private readonly deps: StartChainDeps) {
    this.#clock = deps.clock ?? systemClock;
    this.loop = new DiscoveryLoop({
      store: deps.store,
      calibrationBusy: deps.calibrationBusy,
      discovered: deps.discovered ?? (() => call('get_discovered_kx4800')),
      open: deps.open ?? openReadOnly,
    });
  }

  async run(): Promise<void> {
    const { deps, loop } = this;
    const { signal } = this.#stop;
    deps.setExpert((await call('is_expert_mode')) === true);
    if ((await call('update_check_policy')) === 'boot') {
      console.info('Checking for updates...');
      const offer = await deps.checkForUpdates();
      if (offer) deps.offerUpdate(offer);
    }
    if (signal.aborted) return;
    await loop.discoverDevices();
    const late = await waitAtMost(this.#clock, deps.fetchManifest(), manifestWaitMs, signal);
    if (signal.aborted) return;
    if (late)
      console.warn(`The firmware manifest did not arrive within ${manifestWaitMs} ms; going on`);
    void this.#everySecond(signal);
    this.#unlisten = listen('kx4800-devices-updated', () => {
      loop.discoverDevices().catch(() => {});
    });
  }

  /** Like an interval: a step is started every second, whether or not the last one ended. */
  #everySecond(signal: AbortSignal): Promise<void> {
    const { loop } = this;
    return every(this.#clock, loopIntervalMs, signal, () => {
      void (async () => {
        await loop.retryBootingDevices();
        await loop.checkDeviceHealth();
      })().catch(() => {});
    });
  }

  /** Ends the subscription and the timer, and keeps a running chain from starting them. */
  stop(): void {
    this.#stop.abort();
    this.#unlisten?.();
    this.#unlisten = undefined;
  }
}
