import * as v from 'valibot';
import { between, integerBetween } from './checks';

// Serial buses, SPI, I2C, CAN and the USB host ports.

const canBaudRates = [
  5000, 10000, 20000, 31250, 33000, 40000, 50000, 80000, 83300, 95000, 100000, 125000, 200000,
  250000, 500000, 1000000,
] as const;

const StopBits = v.picklist(['1', '1.5', '2']);
const Parity = v.picklist(['none', 'odd', 'even', 'mark', 'space']);
const BusVoltage = () => between(1.6, 5);
const DataBits = () => between(7, 8);

export const CanConfig = v.object({
  enabled: v.boolean(),
  baud_rate: v.picklist(canBaudRates),
  termination_resistors: v.boolean(),
  rx_filter: v.object({ extended_id: v.boolean(), id: v.number(), mask: v.number() }),
});
export type CanConfig = v.InferOutput<typeof CanConfig>;

export const Rs232Config = v.object({
  enabled: v.boolean(),
  baud_rate: between(50, 1_000_000),
  data_bits: DataBits(),
  stop_bits: StopBits,
  parity: Parity,
});
export type Rs232Config = v.InferOutput<typeof Rs232Config>;

export const Rs485Config = v.object({
  enabled: v.boolean(),
  baud_rate: between(300, 20_000_000),
  data_bits: DataBits(),
  stop_bits: StopBits,
  parity: Parity,
  termination_resistors: v.boolean(),
});
export type Rs485Config = v.InferOutput<typeof Rs485Config>;

export const SpiConfig = v.object({
  enabled: v.boolean(),
  baud_rate: between(300, 10_000_000),
  vcc: BusVoltage(),
  mode: between(0, 3),
});
export type SpiConfig = v.InferOutput<typeof SpiConfig>;

export const I2cConfig = v.object({
  enabled: v.boolean(),
  baud_rate: v.picklist([100000, 400000, 1000000]),
  vcc: BusVoltage(),
});
export type I2cConfig = v.InferOutput<typeof I2cConfig>;

export const UartConfig = v.object({
  enabled: v.boolean(),
  baud_rate: between(300, 12_000_000),
  vcc: BusVoltage(),
  data_bits: DataBits(),
  stop_bits: StopBits,
  parity: Parity,
});
export type UartConfig = v.InferOutput<typeof UartConfig>;

// A change sends only the keys given; a nested `rx_filter` stays complete.
export const CanConfigChange = v.partial(CanConfig);
export const Rs232ConfigChange = v.partial(Rs232Config);
export const Rs485ConfigChange = v.partial(Rs485Config);
export const SpiConfigChange = v.partial(SpiConfig);
export const I2cConfigChange = v.partial(I2cConfig);
export const UartConfigChange = v.partial(UartConfig);
export type CanConfigChange = v.InferInput<typeof CanConfigChange>;
export type Rs232ConfigChange = v.InferInput<typeof Rs232ConfigChange>;
export type Rs485ConfigChange = v.InferInput<typeof Rs485ConfigChange>;
export type SpiConfigChange = v.InferInput<typeof SpiConfigChange>;
export type I2cConfigChange = v.InferInput<typeof I2cConfigChange>;
export type UartConfigChange = v.InferInput<typeof UartConfigChange>;

export const CanFrame = v.object({
  id: v.number(),
  extended_id: v.optional(v.boolean(), false),
  rtr: v.optional(v.boolean(), false),
  dlc: v.optional(integerBetween(0, 8)),
  data: v.optional(v.pipe(v.array(v.number()), v.maxLength(8)), () => []),
  timeout: v.optional(integerBetween(1, 5000)),
});
export type CanFrame = v.InferOutput<typeof CanFrame>;
export type CanFrameInput = v.InferInput<typeof CanFrame>;

const byteDataLimit = 65536;
const questionMark = 63;

/** One number per UTF-16 code unit; anything outside ASCII is sent as "?". */
function textToBytes(text: string): number[] {
  const bytes = new Array<number>(text.length);
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    bytes[i] = unit > 127 ? questionMark : unit;
  }
  return bytes;
}

/** Bytes for the serial buses and SPI: a text or a list of bytes, always a list once checked. */
export const ByteData = v.pipe(
  // The text form is converted after the union, so that its length finding is reported as is.
  v.union([
    v.pipe(v.string(), v.maxLength(byteDataLimit)),
    v.pipe(v.array(between(0, 255)), v.maxLength(byteDataLimit)),
  ]),
  v.transform((data) => (typeof data === 'string' ? textToBytes(data) : data)),
);
export type ByteData = v.InferOutput<typeof ByteData>;
export type ByteDataInput = v.InferInput<typeof ByteData>;

/** Bytes received on a bus, as its events carry them. */
export const ReceivedBytes = v.array(integerBetween(0, 255));

const i2cTransfer = {
  address: v.number(),
  start: v.optional(v.boolean()),
  stop: v.optional(v.boolean()),
  nack_last_byte: v.optional(v.boolean()),
};

export const I2cWrite = v.object({ ...i2cTransfer, data: ByteData });
export type I2cWrite = v.InferInput<typeof I2cWrite>;

export const I2cRead = v.object({ ...i2cTransfer, length: between(1, 1024) });
export type I2cRead = v.InferInput<typeof I2cRead>;

const optionalText = () => v.optional(v.nullable(v.string()));

export const UsbHostState = v.object({
  devices: v.array(
    v.object({
      vendor_id: v.number(),
      product_id: v.number(),
      device_class: v.number(),
      device_subclass: v.number(),
      device_protocol: v.number(),
      usb_version: v.string(),
      speed: v.string(),
      manufacturer: optionalText(),
      product: optionalText(),
      serial_number: optionalText(),
      bus: v.number(),
      port: v.number(),
      address: v.number(),
      num_configurations: v.number(),
      interfaces: v.array(
        v.object({
          number: v.number(),
          class: v.number(),
          subclass: v.number(),
          protocol: v.number(),
          num_endpoints: v.number(),
        }),
      ),
    }),
  ),
});
export type UsbHostState = v.InferOutput<typeof UsbHostState>;
