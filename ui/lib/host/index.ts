export { Channel, withChannel } from './channel';
export {
  call,
  coreCommands,
  type CommandArgs,
  type CommandResult,
  type CoreCommand,
} from './commands';
export { CoreError } from './core-error';
export type { Hm310pStatus, ServerManifest, UploadProgressEvent } from './core-records';
export { listen, type Unlisten } from './listen';
