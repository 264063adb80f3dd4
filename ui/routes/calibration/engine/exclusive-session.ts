import type { SessionState } from '$lib/device';

export interface ExclusiveSessionPorts<Handle> {
  /** What the unit says about its session holder. */
  readState(): Promise<SessionState>;
  /** The holder last reported to the shell, used when the unit cannot be asked. */
  liveHolder(): SessionState | undefined;
  /** Asks the operator whether to take the unit from its holder. */
  confirmTakeover(state: SessionState): Promise<boolean>;
  /** Opens the unit with a session of its own. */
  open(): Promise<Handle>;
}

/**
 * A handle with a session on the unit, or nothing when the operator would not take it from
 * another holder. A failure to open is the caller's failure.
 */
export async function acquireExclusiveSession<Handle>(
  ports: ExclusiveSessionPorts<Handle>,
): Promise<Handle | undefined> {
  let state: SessionState | undefined;
  try {
    state = await ports.readState();
  } catch {
    state = ports.liveHolder();
  }
  if (state?.active && !(await ports.confirmTakeover(state))) return undefined;
  return ports.open();
}
