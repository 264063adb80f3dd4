import * as v from 'valibot';

export const SessionKind = v.picklist(['remote', 'project']);

export const SessionState = v.object({
  active: v.boolean(),
  kind: v.optional(SessionKind),
  label: v.optional(v.string()),
  project: v.optional(v.string()),
  since: v.optional(v.number()),
});
export type SessionState = v.InferOutput<typeof SessionState>;

/** The unit's answer to a session request. */
export const SessionGrant = v.object({ token: v.string() });
