import * as v from 'valibot';

export const RelayState = v.picklist(['open', 'closed']);
export type RelayState = v.InferOutput<typeof RelayState>;

/** One relay's reply. */
export const RelayRecord = v.object({ state: RelayState });

/** Every relay, in relay order. */
export const RelayStates = v.array(RelayState);
