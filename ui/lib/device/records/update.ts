import * as v from 'valibot';

export const BundleInfo = v.object({
  bundle: v.string(),
  version: v.string(),
  compatible: v.string(),
  description: v.string(),
});
export type BundleInfo = v.InferOutput<typeof BundleInfo>;

export const InstallReply = v.object({ message: v.string(), bundle: v.string() });
export type InstallReply = v.InferOutput<typeof InstallReply>;

export const UpdateStatus = v.object({
  state: v.picklist(['idle', 'installing', 'failed']),
  progress: v.number(),
  message: v.string(),
  error: v.string(),
  boot: v.optional(v.picklist(['confirmed', 'pending', 'unknown'])),
});
export type UpdateStatus = v.InferOutput<typeof UpdateStatus>;

export const RebootReply = v.object({ message: v.string() });
export type RebootReply = v.InferOutput<typeof RebootReply>;
