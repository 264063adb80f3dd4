import * as v from 'valibot';
import { between } from './checks';

// I/O pins: configurations, levels and the synchronisation of their updates.

/** A boolean, or a number read as one (0 is false). */
export const DigitalLevel = v.union([
  v.boolean(),
  v.pipe(
    v.number(),
    v.transform((n) => n !== 0),
  ),
]);
export type DigitalLevel = v.InferInput<typeof DigitalLevel>;

const ThresholdVoltage = () => between(-25, 25);
const OutputVoltage = () => between(0, 24);

export const DigitalInConfig = v.object({
  mode: v.literal('digital'),
  direction: v.literal('input'),
  vil: ThresholdVoltage(),
  vih: ThresholdVoltage(),
});
export type DigitalInConfig = v.InferOutput<typeof DigitalInConfig>;

export const DigitalOutConfig = v.object({
  mode: v.literal('digital'),
  direction: v.literal('output'),
  value: DigitalLevel,
  vol: OutputVoltage(),
  voh: OutputVoltage(),
  vil: ThresholdVoltage(),
  vih: ThresholdVoltage(),
});
export type DigitalOutConfig = v.InferOutput<typeof DigitalOutConfig>;

export const OpenDrainConfig = v.object({
  mode: v.literal('digital'),
  direction: v.literal('open_drain'),
  value: DigitalLevel,
  vil: ThresholdVoltage(),
  vih: ThresholdVoltage(),
});
export type OpenDrainConfig = v.InferOutput<typeof OpenDrainConfig>;

export const AnalogInConfig = v.object({
  mode: v.literal('analog'),
  direction: v.literal('input'),
});
export type AnalogInConfig = v.InferOutput<typeof AnalogInConfig>;

export const AnalogOutConfig = v.object({
  mode: v.literal('analog'),
  direction: v.literal('output'),
  value: v.optional(OutputVoltage()),
});
export type AnalogOutConfig = v.InferOutput<typeof AnalogOutConfig>;

/** A pin's configuration as the unit reports it: the first record that fits. */
export const PinConfig = v.union([
  DigitalOutConfig,
  OpenDrainConfig,
  DigitalInConfig,
  AnalogOutConfig,
  AnalogInConfig,
]);
export type PinConfig = v.InferOutput<typeof PinConfig>;

/** What a caller gives to make a pin a digital output; absent thresholds are derived. */
export const DigitalOutSettings = v.object({
  value: DigitalLevel,
  vol: OutputVoltage(),
  voh: OutputVoltage(),
  vil: v.optional(ThresholdVoltage()),
  vih: v.optional(ThresholdVoltage()),
});
export type DigitalOutSettings = v.InferInput<typeof DigitalOutSettings>;

export const DigitalPinState = v.object({ value: DigitalLevel });
export const AnalogPinState = v.object({ value: between(-25, 25) });

export const SyncAction = v.object({
  action: v.picklist(['release', 'hold'], 'Invalid sync action'),
});
export type SyncAction = v.InferOutput<typeof SyncAction>;

export const SyncState = v.object({ hold_state: v.picklist(['held', 'released']) });
export type SyncState = v.InferOutput<typeof SyncState>;
