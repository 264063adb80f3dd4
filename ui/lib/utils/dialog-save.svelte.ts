import { untrack } from 'svelte';
import { toast } from 'svelte-sonner';
import type { DeviceClient } from '$lib/device';
import { deviceStore } from '$lib/stores/devices.svelte';
import { unitAction } from './unit-action';

type Management = DeviceClient['management'];

/**
 * A dialog's save button on the selected unit: busy while the call runs; success shows its toast
 * and closes the dialog, a failure an error toast and the dialog stays.
 */
export class DialogSave {
  busy = $state(false);

  constructor(private readonly close: () => void) {}

  async run(call: (management: Management) => Promise<unknown>, success: string): Promise<void> {
    const unit = deviceStore.selected;
    if (!unit) return;
    this.busy = true;
    const done = await unitAction(() => call(unit.management));
    this.busy = false;
    if (done) {
      toast.success(success);
      this.close();
    }
  }
}

/**
 * Runs `load` each time the dialog opens, and only then: a new record of the row (every project
 * event brings one) must not reload what the user is editing. `isCurrent` tells an answer whether
 * the opening that asked for it still lasts, so a late one does not fill a later opening. A
 * function that `load` returns runs when the dialog closes or goes away.
 */
export function loadOnOpen(
  isOpen: () => boolean,
  load: (management: Management, isCurrent: () => boolean) => unknown,
): void {
  $effect(() => {
    if (!isOpen()) return;
    return untrack(() => {
      const unit = deviceStore.selected;
      let current = true;
      const result = unit ? load(unit.management, () => current) : undefined;
      return () => {
        current = false;
        if (typeof result === 'function') (result as () => void)();
      };
    });
  });
}
