import * as v from 'valibot';
import { between } from './checks';

// The DUT supply, USB port power and the current through relay 0 (volts and amperes).

const SupplyVoltage = () => between(-25, 25);

export const DutSupplyState = v.object({
  enabled: v.boolean(),
  target_voltage: SupplyVoltage(),
  voltage: SupplyVoltage(),
  current: v.number(),
});
export type DutSupplyState = v.InferOutput<typeof DutSupplyState>;

export const DutSupplyChange = v.object({
  enabled: v.optional(v.boolean()),
  target_voltage: v.optional(SupplyVoltage()),
});
export type DutSupplyChange = v.InferInput<typeof DutSupplyChange>;

export const UsbPowerState = v.object({
  enabled: v.boolean(),
  current: v.number(),
  voltage: SupplyVoltage(),
});
export type UsbPowerState = v.InferOutput<typeof UsbPowerState>;

export const UsbPowerChange = v.object({ enabled: v.boolean() });
export type UsbPowerChange = v.InferInput<typeof UsbPowerChange>;

export const RelayCurrent = v.object({ current: v.number() });
export type RelayCurrent = v.InferOutput<typeof RelayCurrent>;
