import * as v from 'valibot';

export const DateTimeRecord = v.object({ epoch_seconds: v.number() });
export type DateTimeRecord = v.InferOutput<typeof DateTimeRecord>;
