import type { Capabilities } from '../records';
import type { RequestFunction } from '../transport';

/** The number of USB power ports: the counts of every USB port group together. */
export function usbPortCount(capabilities: Capabilities): number {
  return capabilities.usb_ports.reduce((sum, group) => sum + group.count, 0);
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
}
