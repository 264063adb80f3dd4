import * as v from 'valibot';
import {
  CalibrationData,
  CalibrationState,
  DateTimeRecord,
  ProjectChange,
  SessionState,
  UpdateStatus,
} from './records';
import {
  CanConfig,
  CanFrame,
  I2cConfig,
  ReceivedBytes,
  Rs232Config,
  Rs485Config,
  SpiConfig,
  UartConfig,
} from './records/bus';
import {
  KnobEvent,
  ScreenColors,
  ScreenProgress,
  ScreenText,
  SoundRequest,
} from './records/front-panel';
import {
  AnalogInConfig,
  AnalogOutConfig,
  AnalogPinState,
  DigitalInConfig,
  DigitalOutConfig,
  DigitalPinState,
  OpenDrainConfig,
  SyncState,
} from './records/pin';
import { DutSupplyState, UsbPowerState } from './records/power';
import { RelayRecord, RelayStates } from './records/relay';

type Payload = v.GenericSchema<unknown, unknown>;

/** The record each kind of event carries as its `data`. */
export const eventPayloads: Readonly<Record<string, Payload>> = {
  'com.can_config': CanConfig,
  'com.rs232_config': Rs232Config,
  'com.rs485_config': Rs485Config,
  'com.spi_config': SpiConfig,
  'com.i2c_config': I2cConfig,
  'com.uart_config': UartConfig,
  'com.can_rx': v.array(CanFrame),
  'com.uart_rx': ReceivedBytes,
  'com.rs232_rx': ReceivedBytes,
  'com.rs485_rx': ReceivedBytes,
  // An analog level first: a number within ±25 V stays a number.
  'gpio.state': v.union([AnalogPinState, DigitalPinState]),
  'gpio.config': v.union([
    AnalogInConfig,
    AnalogOutConfig,
    DigitalInConfig,
    DigitalOutConfig,
    OpenDrainConfig,
  ]),
  'gpio.sync': SyncState,
  'hmi.text': ScreenText,
  'hmi.colors': ScreenColors,
  // A cleared progress bar comes without data.
  'hmi.progress': v.optional(ScreenProgress),
  'hmi.play': SoundRequest,
  'hmi.knob': KnobEvent,
  'management.datetime': DateTimeRecord,
  'management.calibration': CalibrationData,
  'management.calibration_state': CalibrationState,
  'management.project': ProjectChange,
  'management.update_status': UpdateStatus,
  'power.dut': DutSupplyState,
  'power.usb': UsbPowerState,
  'relays.state': RelayRecord,
  'relays.states': RelayStates,
  'session.state': SessionState,
};

/** Kinds delivered without data, whatever the unit sent with them. */
export const datalessEvents: ReadonlySet<string> = new Set([
  'com.reset',
  'gpio.reset',
  'hmi.clear',
  'hmi.reset',
  'power.reset',
  'relays.reset',
]);

/** One message of the stream. */
export const EventEnvelope = v.object({
  type: v.string(),
  id: v.optional(v.pipe(v.number(), v.integer())),
  ts: v.number(),
  data: v.optional(v.unknown()),
});
