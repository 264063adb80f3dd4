import type { Update } from '$lib/host/updater';

// Frame state read by the header and the dialogs the frame keeps mounted.

class FrameState {
  /** False until `is_expert_mode` answered; then its answer for the run. */
  expert = $state(false);
  /** The application update offered at start, if any, and whether its dialog is open. */
  updateOffer = $state.raw<Update | undefined>(undefined);
  updateDialogOpen = $state(false);
}

export const frame = new FrameState();
