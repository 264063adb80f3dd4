import type * as v from 'valibot';
import { clientRangeError } from '../errors';
import type { Capabilities } from '../records';
import {
  DutSupplyChange,
  DutSupplyState,
  RelayCurrent,
  UsbPowerChange,
  UsbPowerState,
} from '../records/power';
import { validateArgument, type RequestFunction } from '../transport';

/** The number of USB power ports: the counts of every USB port group together. */
export function usbPortCount(capabilities: Capabilities): number {
  return capabilities.usb_ports.reduce((sum, group) => sum + group.count, 0);
}

/** A switchable output that measures what it delivers (volts, amperes). */
class PowerOutput<State extends { current: number; voltage: number }, Change> {
  constructor(
    private readonly fetch: RequestFunction,
    private readonly path: string,
    private readonly state: v.GenericSchema<unknown, State>,
    private readonly change: v.GenericSchema<unknown, unknown>,
    readonly id: number,
  ) {}

  reset(): Promise<void> {
    return this.fetch(`${this.path}/reset`, { method: 'POST', reply: 'none' });
  }

  async configure(changes: Change): Promise<State> {
    return this.fetch(this.path, {
      method: 'PATCH',
      json: validateArgument(this.change, changes),
      reply: this.state,
    });
  }

  read(): Promise<State> {
    return this.fetch(this.path, { reply: this.state });
  }

  async read_current(): Promise<number> {
    return (await this.read()).current;
  }

  async read_voltage(): Promise<number> {
    return (await this.read()).voltage;
  }
}

/** The supply of the device under test. */
export class DutSupply extends PowerOutput<DutSupplyState, DutSupplyChange> {
  constructor(fetch: RequestFunction, id: number) {
    super(fetch, `/power/dut/${id}`, DutSupplyState, DutSupplyChange, id);
  }

  enable(volts: number): Promise<DutSupplyState> {
    return this.configure({ enabled: true, target_voltage: volts });
  }

  disable(): Promise<DutSupplyState> {
    return this.configure({ enabled: false });
  }
}

/** The power of one USB port. */
export class UsbPower extends PowerOutput<UsbPowerState, UsbPowerChange> {
  constructor(fetch: RequestFunction, id: number) {
    super(fetch, `/power/usb/${id}`, UsbPowerState, UsbPowerChange, id);
  }

  enable(): Promise<UsbPowerState> {
    return this.configure({ enabled: true });
  }

  disable(): Promise<UsbPowerState> {
    return this.configure({ enabled: false });
  }
}

/** The current through relay 0 (amperes). */
export class RelayZeroCurrent {
  constructor(private readonly fetch: RequestFunction) {}

  read(): Promise<RelayCurrent> {
    return this.fetch('/power/relay/0', { reply: RelayCurrent });
  }

  async read_current(): Promise<number> {
    return (await this.read()).current;
  }
}

/** The DUT supply, USB port power and the current of relay 0. */
export class PowerApi {
  readonly dut_count = 1;

  constructor(
    private readonly fetch: RequestFunction,
    readonly usb_count: number,
  ) {}

  reset(): Promise<void> {
    return this.fetch('/power/reset', { method: 'POST', reply: 'none' });
  }

  dut(id: number): DutSupply {
    if (!(id >= 0 && id < this.dut_count)) throw clientRangeError('dut', id, this.dut_count);
    return new DutSupply(this.fetch, id);
  }

  usb(id: number): UsbPower {
    if (!(id >= 0 && id < this.usb_count)) throw clientRangeError('usb', id, this.usb_count);
    return new UsbPower(this.fetch, id);
  }

  relay_0(): RelayZeroCurrent {
    return new RelayZeroCurrent(this.fetch);
  }
}
