import { forwardLog } from '$lib/host/log';
import { check, type Update } from '$lib/host/updater';
import { errorMessage } from '$lib/utils/error-text';

/** Asks for a newer version once and writes the outcome to the program's log; never fails. */
export async function checkForUpdates(): Promise<Update | undefined> {
  let line: string;
  let offer: Update | undefined;
  try {
    offer = (await check()) ?? undefined;
    line = offer
      ? `Update available: ${offer.version}${offer.date === undefined ? '' : ` from ${offer.date}`}`
      : 'No updates available';
  } catch (error) {
    line = `Failed to check for updates: ${errorMessage(error)}`;
  }
  await forwardLog('info', line).catch((error: unknown) =>
    console.warn('Could not log', line, error),
  );
  return offer;
}
