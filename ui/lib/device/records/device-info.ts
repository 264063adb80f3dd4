import * as v from 'valibot';
import { atLeast, between } from './checks';

export const VoltageRange = v.object({ min: between(-24, 24), max: between(-24, 24) });

export enum CommunicationType {
  Can = 'can',
  Rs232 = 'rs232',
  Rs485 = 'rs485',
  I2c = 'i2c',
  Spi = 'spi',
  Uart = 'uart',
}

export const Capabilities = v.object({
  io: v.object({
    count: atLeast(1),
    input_voltage: VoltageRange,
    output_voltage: VoltageRange,
  }),
  relays: v.object({
    count: atLeast(0),
    max_current: v.number(),
    max_voltage: v.number(),
    on_resistance: atLeast(0),
  }),
  usb_ports: v.array(v.object({ type: v.picklist(['3.0', '2.0']), count: atLeast(1) })),
  ethernet: v.array(
    v.object({
      type: v.picklist(['1000BASE-T', '100BASE-T', '10BASE-T']),
      count: atLeast(1),
    }),
  ),
  communication: v.array(v.object({ type: v.enum(CommunicationType), count: atLeast(1) })),
  power_supply: v.object({
    count: atLeast(1),
    output_voltage: VoltageRange,
    current: v.object({ max: v.number() }),
  }),
  current_measurement: v.array(
    v.object({
      type: v.picklist(['low_precision', 'high_precision']),
      source: v.string(),
      resolution: atLeast(0),
    }),
  ),
  hmi: v.object({
    display: v.object({
      type: v.string(),
      size: v.object({ width: atLeast(1), height: atLeast(1) }),
    }),
    input: v.object({ count: atLeast(0), type: v.string() }),
    speaker: v.object({ count: atLeast(0), type: v.string() }),
  }),
});
export type Capabilities = v.InferOutput<typeof Capabilities>;

export const DeviceInfo = v.object({
  model: v.string(),
  hostname: v.string(),
  serial_number: v.string(),
  firmware_version: v.string(),
  firmware_commit: v.string(),
  hardware_version: v.optional(v.number()),
  disk_used: v.number(),
  disk_total: v.number(),
  docker_used: v.number(),
  ram_used: v.optional(v.number()),
  ram_total: v.optional(v.number()),
  cpu_temperature: v.optional(v.number()),
  capabilities: Capabilities,
});
export type DeviceInfo = v.InferOutput<typeof DeviceInfo>;
