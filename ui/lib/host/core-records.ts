// Records the core's commands answer or send, as the core writes them.

/** The firmware manifest on the maker's content host. */
export interface ServerManifest {
  version: string;
  notes: string;
  pub_date: string;
  url: string;
}

/** One message on a firmware transfer's progress channel. */
export type UploadProgressEvent =
  { event: 'Progress'; data: { sent: number; total: number } } | { event: 'Finished' };

/** The power supply's protection and panel flags. */
export interface Hm310pStatus {
  lock: boolean;
  beep: boolean;
  ovp: boolean;
  ocp: boolean;
  opp: boolean;
}
