import { call } from '$lib/host/commands';

/** A measurement function text of the meter, such as "VOLT:DC". */
export type MeterFunction = 'VOLT:DC' | 'CURR:DC' | (string & {});
/** An integration time in power-line cycles, or a keyword such as "DEFault". */
export type Nplc = number | string;

/** The bench multimeter in the core's slot; every operation is one core command. */
export class Bk2831eMeter {
  static async create(path: string): Promise<Bk2831eMeter> {
    await call('connect_bk2831e', { path });
    return new Bk2831eMeter();
  }

  readonly voltage_dc = {
    set_auto_range: async (enabled: boolean): Promise<void> => {
      await call('bk2831e_voltage_dc_set_auto_range', { enabled });
    },
    set_nplc: async (value: Nplc): Promise<void> => {
      await call('bk2831e_voltage_dc_set_nplc', { value: String(value) });
    },
  };

  readonly current_dc = {
    set_auto_range: async (enabled: boolean): Promise<void> => {
      await call('bk2831e_current_dc_set_auto_range', { enabled });
    },
    set_range: async (range: number): Promise<void> => {
      await call('bk2831e_current_dc_set_range', { range });
    },
    set_nplc: async (value: Nplc): Promise<void> => {
      await call('bk2831e_current_dc_set_nplc', { value: String(value) });
    },
  };

  readonly display = {
    set_enabled: async (enabled: boolean): Promise<void> => {
      await call('bk2831e_display_set_enabled', { enabled });
    },
  };

  async set_function(f: MeterFunction): Promise<void> {
    await call('bk2831e_set_function', { function: f });
  }

  fetch(): Promise<number> {
    return call('bk2831e_fetch');
  }

  async disconnect(): Promise<void> {
    await call('disconnect_bk2831e');
  }
}
