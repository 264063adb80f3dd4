import type { KX4800Device } from '$lib/device/address';
import type { Channel } from './channel';
import type { Hm310pStatus, ServerManifest, UploadProgressEvent } from './core-records';
import { invoke } from './invoke';

/** Argument types as the core's command table names them, and what a page passes for each. */
interface ArgValues {
  uint8: number;
  uint16: number;
  uint64: number;
  float64: number;
  boolean: boolean;
  string: string;
  // Every channel argument of the core carries transfer progress.
  channel: Channel<UploadProgressEvent>;
}
type ArgType = keyof ArgValues;

/** Marks a row's result type; the value is nothing at run time. */
const returns = <T>() => undefined as T;

/**
 * The core's commands: kind, argument keys with their types, and result. A page test keeps
 * names, kinds and arguments equal to the core's own table.
 */
export const coreCommands = {
  get_discovered_kx4800: { kind: 'sync', args: {}, result: returns<KX4800Device[]>() },
  read_local_ssh_pubkeys: { kind: 'sync', args: {}, result: returns<string[]>() },
  is_program_installed: { kind: 'sync', args: { program: 'string' }, result: returns<boolean>() },
  is_expert_mode: { kind: 'sync', args: {}, result: returns<boolean>() },
  update_check_policy: { kind: 'sync', args: {}, result: returns<'boot' | 'none'>() },
  wait_for_port: {
    kind: 'async',
    args: { host: 'string', port: 'uint16', timeoutMs: 'uint64', intervalMs: 'uint64' },
    result: returns<boolean>(),
  },

  list_serial_ports: { kind: 'sync', args: { prefix: 'string' }, result: returns<string[]>() },
  connect_bk2831e: { kind: 'async', args: { path: 'string' }, result: returns<null>() },
  disconnect_bk2831e: { kind: 'async', args: {}, result: returns<null>() },
  bk2831e_set_function: { kind: 'async', args: { function: 'string' }, result: returns<null>() },
  bk2831e_fetch: { kind: 'async', args: {}, result: returns<number>() },
  bk2831e_voltage_dc_set_auto_range: {
    kind: 'async',
    args: { enabled: 'boolean' },
    result: returns<null>(),
  },
  bk2831e_voltage_dc_set_nplc: {
    kind: 'async',
    args: { value: 'string' },
    result: returns<null>(),
  },
  bk2831e_current_dc_set_auto_range: {
    kind: 'async',
    args: { enabled: 'boolean' },
    result: returns<null>(),
  },
  bk2831e_current_dc_set_range: {
    kind: 'async',
    args: { range: 'float64' },
    result: returns<null>(),
  },
  bk2831e_current_dc_set_nplc: {
    kind: 'async',
    args: { value: 'string' },
    result: returns<null>(),
  },
  bk2831e_display_set_enabled: {
    kind: 'async',
    args: { enabled: 'boolean' },
    result: returns<null>(),
  },
  connect_hm310p: { kind: 'async', args: { path: 'string' }, result: returns<null>() },
  disconnect_hm310p: { kind: 'async', args: {}, result: returns<null>() },
  hm310p_set_output: { kind: 'async', args: { on: 'boolean' }, result: returns<null>() },
  hm310p_set_voltage: { kind: 'async', args: { volts: 'float64' }, result: returns<null>() },
  hm310p_set_current: { kind: 'async', args: { amps: 'float64' }, result: returns<null>() },
  hm310p_set_ocp: { kind: 'async', args: { amps: 'float64' }, result: returns<null>() },
  hm310p_set_ocp_enabled: { kind: 'async', args: { enabled: 'boolean' }, result: returns<null>() },
  hm310p_get_status: { kind: 'async', args: {}, result: returns<Hm310pStatus>() },
  connect_relay_board: { kind: 'async', args: { path: 'string' }, result: returns<null>() },
  disconnect_relay_board: { kind: 'async', args: {}, result: returns<null>() },
  relay_board_open: { kind: 'async', args: { relay: 'uint8' }, result: returns<null>() },
  relay_board_close: { kind: 'async', args: { relay: 'uint8' }, result: returns<null>() },
  relay_board_set: {
    kind: 'async',
    args: { relay: 'uint8', closed: 'boolean' },
    result: returns<null>(),
  },
  relay_board_open_all: { kind: 'async', args: {}, result: returns<null>() },
  disconnect_all_instruments: { kind: 'async', args: {}, result: returns<null>() },

  fetch_server_firmware_manifest: {
    kind: 'async',
    args: { url: 'string' },
    result: returns<ServerManifest>(),
  },
  upload_firmware: {
    kind: 'async',
    args: { filePath: 'string', url: 'string', filename: 'string', onProgress: 'channel' },
    result: returns<null>(),
  },
  stream_firmware_from_cdn: {
    kind: 'async',
    args: { cdnUrl: 'string', deviceUrl: 'string', filename: 'string', onProgress: 'channel' },
    result: returns<null>(),
  },
  cancel_firmware_upload: { kind: 'async', args: {}, result: returns<null>() },

  generate_calibration_report: {
    kind: 'async',
    args: {
      path: 'string',
      serialNumber: 'string',
      firmwareRevision: 'string',
      hardwareRevision: 'string',
    },
    result: returns<null>(),
  },
} as const satisfies Record<
  string,
  { kind: 'sync' | 'async'; args: Record<string, ArgType>; result: unknown }
>;

export type CoreCommand = keyof typeof coreCommands;
type Row<C extends CoreCommand> = (typeof coreCommands)[C];

/** The argument record of a command; every key is required. */
export type CommandArgs<C extends CoreCommand> = {
  -readonly [K in keyof Row<C>['args']]: ArgValues[Row<C>['args'][K] & ArgType];
};
export type CommandResult<C extends CoreCommand> = Row<C>['result'];

/**
 * Calls a core command by name with its typed arguments (none for a command without any).
 * Resolves with its result; rejects with a CoreError whose message is the core's error text.
 */
export function call<C extends CoreCommand>(
  command: C,
  ...args: keyof CommandArgs<C> extends never ? [] : [CommandArgs<C>]
): Promise<CommandResult<C>> {
  return invoke<CommandResult<C>>(command, args[0] ?? {});
}
