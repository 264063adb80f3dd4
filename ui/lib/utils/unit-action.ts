import { toast } from 'svelte-sonner';
import { errorText } from './error-text';

/** Runs a unit call; a failure becomes an error toast, and the caller learns whether it worked. */
export async function unitAction(call: () => Promise<unknown>): Promise<boolean> {
  try {
    await call();
    return true;
  } catch (error) {
    toast.error(errorText(error));
    return false;
  }
}
