import * as v from 'valibot';
import { integerBetween } from './checks';

export const PortMapping = v.object({
  host: integerBetween(1, 65535),
  container: integerBetween(1, 65535),
  proto: v.picklist(['tcp', 'udp']),
});
export type PortMapping = v.InferOutput<typeof PortMapping>;

export const ProjectState = v.picklist(['idle', 'running', 'error']);
export type ProjectState = v.InferOutput<typeof ProjectState>;

export const ProjectMode = v.picklist(['normal', 'development']);
export type ProjectMode = v.InferOutput<typeof ProjectMode>;

export const Project = v.object({
  name: v.string(),
  path: v.string(),
  id: v.string(),
  image: v.string(),
  is_default: v.boolean(),
  ports: v.optional(v.array(PortMapping), () => []),
  command: v.optional(v.string(), ''),
  state: ProjectState,
  mode: v.optional(ProjectMode),
});
export type Project = v.InferOutput<typeof Project>;

/** Only the keys the caller gives are sent. */
export const ProjectPatch = v.object({
  name: v.optional(v.string()),
  is_default: v.optional(v.boolean()),
  command: v.optional(v.string()),
});
export type ProjectPatch = v.InferInput<typeof ProjectPatch>;

export const ProjectPassword = v.object({ password: v.pipe(v.string(), v.minLength(1)) });

const sshKeyPrefixes = ['ssh-', 'ecdsa-sha2-', 'sk-ssh-', 'sk-ecdsa-'];

/** Sent trimmed. */
export const SshPublicKey = v.pipe(
  v.string(),
  v.trim(),
  v.check(
    (key) => sshKeyPrefixes.some((prefix) => key.startsWith(prefix)),
    'Not a recognized SSH public key',
  ),
);

export const LogLine = v.object({
  stream: v.picklist(['stdout', 'stderr']),
  line: v.string(),
});
export type LogLine = v.InferOutput<typeof LogLine>;

export const ProjectChange = v.variant('change', [
  v.object({
    change: v.literal('state_changed'),
    id: v.string(),
    state: v.picklist(['created', 'started', 'stopped', 'removed', 'error']),
  }),
  v.object({ change: v.literal('renamed'), id: v.string(), name: v.string() }),
  v.object({ change: v.literal('default_changed'), id: v.string(), is_default: v.boolean() }),
]);
export type ProjectChange = v.InferOutput<typeof ProjectChange>;

/** What a caller sends to create a project; the unit checks it. */
export interface CreateProjectRequest {
  name: string;
  template: string;
  [key: string]: unknown;
}
