import type { SessionState } from '$lib/device';

export interface SessionHolderStore {
  /** What the selected unit last reported about its session holder. */
  state: SessionState | undefined;
}

class ReactiveSessionHolderStore implements SessionHolderStore {
  state = $state.raw<SessionState | undefined>(undefined);
}

export function createSessionHolderStore(): SessionHolderStore {
  return new ReactiveSessionHolderStore();
}

export const sessionHolder: SessionHolderStore = createSessionHolderStore();
