import { call } from '$lib/host/commands';
import type { Hm310pStatus } from '$lib/host/core-records';

/** The bench power supply in the core's slot; every operation is one core command. */
export class Hm310pSupply {
  static async create(path: string): Promise<Hm310pSupply> {
    await call('connect_hm310p', { path });
    return new Hm310pSupply();
  }

  async setVoltage(volts: number): Promise<void> {
    await call('hm310p_set_voltage', { volts });
  }

  async setCurrent(amps: number): Promise<void> {
    await call('hm310p_set_current', { amps });
  }

  async setOcp(amps: number): Promise<void> {
    await call('hm310p_set_ocp', { amps });
  }

  async setOcpEnabled(enabled: boolean): Promise<void> {
    await call('hm310p_set_ocp_enabled', { enabled });
  }

  async setOutput(on: boolean): Promise<void> {
    await call('hm310p_set_output', { on });
  }

  getStatus(): Promise<Hm310pStatus> {
    return call('hm310p_get_status');
  }

  async disconnect(): Promise<void> {
    await call('disconnect_hm310p');
  }
}
