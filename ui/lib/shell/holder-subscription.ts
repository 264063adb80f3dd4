import type { DeviceClient, SessionState } from '$lib/device';
import type { SessionHolderStore } from '$lib/stores/session-holder.svelte';

interface Run {
  device: DeviceClient;
  cancelled: boolean;
  unsubscribe?: () => void;
}

/**
 * Keeps the session-holder store on the selected unit: its `session.state` events, and its
 * session state as read once the event stream is open. Each new selection ends the previous run first.
 */
export class HolderSubscription {
  #run: Run | undefined;

  constructor(private readonly store: SessionHolderStore) {}

  follow(device: DeviceClient | undefined): void {
    this.stop();
    if (!device) return;
    const run: Run = { device, cancelled: false };
    this.#run = run;
    void this.#start(run);
  }

  stop(): void {
    const previous = this.#run;
    this.#run = undefined;
    if (previous) {
      previous.cancelled = true;
      previous.unsubscribe?.();
      previous.device.events.close();
    }
    this.store.state = undefined;
  }

  async #start(run: Run): Promise<void> {
    // Listen and connect before reading, so a change made while the read is under way (or
    // just after it) is not lost; an event that came first is newer than the read's answer.
    let eventSeen = false;
    run.unsubscribe = run.device.events.on('session.state', (event) => {
      if (run.cancelled) return;
      eventSeen = true;
      this.store.state = event.data as SessionState;
    });
    try {
      await run.device.events.connect();
      if (run.cancelled) return;
      const state = await run.device.session.state();
      if (run.cancelled) return;
      if (!eventSeen) this.store.state = state;
    } catch (error) {
      console.debug('[kx4800:session] holder subscription unavailable (old firmware?)', error);
      if (!run.cancelled && !eventSeen) this.store.state = undefined;
    }
  }
}
