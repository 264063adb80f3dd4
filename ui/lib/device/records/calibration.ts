import * as v from 'valibot';
import { finite, integerBetween, positive } from './checks';

export const CalibrationPoint = v.object({
  set: finite(),
  measured: finite(),
  reading: v.optional(finite()),
});
export type CalibrationPoint = v.InferOutput<typeof CalibrationPoint>;

export const ChannelCalibration = v.object({
  channel: integerBetween(0, 31),
  points: v.array(CalibrationPoint),
  max_error: finite(),
  avg_error: finite(),
});
export type ChannelCalibration = v.InferOutput<typeof ChannelCalibration>;

const passFail = v.picklist(['pass', 'fail']);

export const CalibrationData = v.object({
  schema_version: v.literal(1),
  tool_version: v.string(),
  device_id: v.string(),
  timestamp: v.string(),
  firmware_version: v.string(),
  dac: v.array(ChannelCalibration),
  adc_positive: v.array(ChannelCalibration),
  adc_negative: v.optional(v.array(ChannelCalibration)),
  dut_psu: v.object({
    voltage: v.object({
      points: v.array(CalibrationPoint),
      max_error: finite(),
      avg_error: finite(),
    }),
    current: v.object({
      load_ohms: positive(),
      points: v.array(CalibrationPoint),
      max_error: finite(),
      avg_error: finite(),
    }),
  }),
  relays: v.array(
    v.object({
      relay: integerBetween(0, 7),
      status: passFail,
      test_voltage: finite(),
      closed_current: finite(),
      open_current: finite(),
      calibration: v.optional(ChannelCalibration),
    }),
  ),
  usb: v.array(
    v.object({
      port: integerBetween(0, 1),
      status: passFail,
      voltage: finite(),
      current_tests: v.optional(
        v.array(
          v.object({
            load_ohms: positive(),
            voltage_applied: finite(),
            measured_current: finite(),
            expected_current: finite(),
            error_percent: finite(),
          }),
        ),
      ),
    }),
  ),
});
export type CalibrationData = v.InferOutput<typeof CalibrationData>;

export const CalibrationState = v.object({
  enabled: v.boolean(),
  loaded: v.boolean(),
  last_error: v.optional(v.nullable(v.string())),
  calibrated_at: v.optional(v.nullable(v.string())),
});
export type CalibrationState = v.InferOutput<typeof CalibrationState>;

export const CalibrationEnabled = v.object({ enabled: v.boolean() });
