import { call, listen, type Unlisten } from '$lib/host';
import { DiscoveryLoop, openReadOnly, type DiscoveryDeps } from './loop';

export const loopIntervalMs = 1000;
/**
 * The manifest request has no time-out of its own, and an unreachable content host can hold a
 * connection for minutes; the loop and the change subscription do not wait longer than this.
 */
export const manifestWaitMs = 10_000;

/** Waits for `work` or `ms`, whichever ends first; `work` goes on either way. */
async function waitAtMost(work: Promise<unknown>, ms: number): Promise<boolean> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(true), ms);
  });
  try {
    return await Promise.race([work.then(() => false), timedOut]);
  } finally {
    clearTimeout(timer);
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
}

/**
 * What the frame runs from its first showing: the expert flag, the update policy, a first
 * scan, the firmware manifest, then the 1000 ms loop and the change subscription. Each step
 * waits for the one before; a failing step ends the chain.
 */
export class StartChain {
  readonly loop: DiscoveryLoop;
  #timer: ReturnType<typeof setInterval> | undefined;
  #unlisten: Unlisten | undefined;
  #stopped = false;

  constructor(private readonly deps: StartChainDeps) {
    this.loop = new DiscoveryLoop({
      store: deps.store,
      calibrationBusy: deps.calibrationBusy,
      discovered: deps.discovered ?? (() => call('get_discovered_kx4800')),
      open: deps.open ?? openReadOnly,
    });
  }

  async run(): Promise<void> {
    const { deps, loop } = this;
    deps.setExpert((await call('is_expert_mode')) === true);
    if ((await call('update_check_policy')) === 'boot') {
      console.info('Checking for updates...');
      const offer = await deps.checkForUpdates();
      if (offer) deps.offerUpdate(offer);
    }
    if (this.#stopped) return;
    await loop.discoverDevices();
    if (await waitAtMost(deps.fetchManifest(), manifestWaitMs)) {
      console.warn(`The firmware manifest did not arrive within ${manifestWaitMs} ms; going on`);
    }
    if (this.#stopped) return;
    this.#timer = setInterval(() => {
      void (async () => {
        await loop.retryBootingDevices();
        await loop.checkDeviceHealth();
      })().catch(() => {});
    }, loopIntervalMs);
    this.#unlisten = listen('kx4800-devices-updated', () => {
      loop.discoverDevices().catch(() => {});
    });
  }

  /** Ends the subscription and the timer, and keeps a running chain from starting them. */
  stop(): void {
    this.#stopped = true;
    if (this.#timer !== undefined) clearInterval(this.#timer);
    this.#unlisten?.();
    this.#timer = undefined;
    this.#unlisten = undefined;
  }
}
