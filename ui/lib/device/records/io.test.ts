import * as v from 'valibot';
import { describe, expect, test } from 'vitest';
import {
  ByteData,
  CanConfigChange,
  CanFrame,
  I2cRead,
  I2cWrite,
  ReceivedBytes,
  Rs232ConfigChange,
  UartConfig,
  UsbHostState,
} from './bus';
import { KnobEvent, ScreenColors, ScreenProgress, ScreenText, SoundRequest } from './front-panel';
import {
  AnalogPinState,
  DigitalLevel,
  DigitalOutSettings,
  DigitalPinState,
  PinConfig,
  SyncAction,
  SyncState,
} from './pin';
import { DutSupplyChange, DutSupplyState, UsbPowerChange } from './power';
import { RelayRecord, RelayStates } from './relay';

type Schema = v.GenericSchema<unknown, unknown>;

const messages = (schema: Schema, input: unknown) =>
  v.safeParse(schema, input).issues?.map((issue) => issue.message) ?? [];

function withoutKey<T extends object>(record: T, key: keyof T): Partial<T> {
  const copy = { ...record };
  delete copy[key];
  return copy;
}

const canRates =
  '(5000 | 10000 | 20000 | 31250 | 33000 | 40000 | 50000 | 80000 | 83300 | 95000 | 100000 | ' +
  '125000 | 200000 | 250000 | 500000 | 1000000)';

const usbDevice = {
  vendor_id: 0x0403,
  product_id: 0x6001,
  device_class: 0,
  device_subclass: 0,
  device_protocol: 0,
  usb_version: '2.0',
  speed: 'full',
  manufacturer: null,
  product: 'FT232R USB UART',
  bus: 1,
  port: 2,
  address: 5,
  num_configurations: 1,
  interfaces: [{ number: 0, class: 255, subclass: 255, protocol: 255, num_endpoints: 2 }],
};

// Values that pass, with what the check makes of them.
const accepted: [string, Schema, unknown, unknown][] = [
  ['a CAN rate from the list', CanConfigChange, { baud_rate: 125000 }, { baud_rate: 125000 }],
  [
    'a bus change in record order, other keys dropped',
    Rs232ConfigChange,
    { parity: 'even', colour: 'red', baud_rate: 9600.5 },
    { baud_rate: 9600.5, parity: 'even' },
  ],
  [
    'a full UART configuration',
    UartConfig,
    { enabled: true, baud_rate: 115200, vcc: 3.3, data_bits: 8, stop_bits: '1.5', parity: 'none' },
    { enabled: true, baud_rate: 115200, vcc: 3.3, data_bits: 8, stop_bits: '1.5', parity: 'none' },
  ],
  [
    'a CAN frame gets its defaults',
    CanFrame,
    { id: 291 },
    { id: 291, extended_id: false, rtr: false, data: [] },
  ],
  [
    'CAN data entries are not range-checked',
    CanFrame,
    { id: 1, dlc: 8, data: [300, -1], timeout: 5000 },
    { id: 1, extended_id: false, rtr: false, dlc: 8, data: [300, -1], timeout: 5000 },
  ],
  ['a text becomes code units, non-ASCII ones "?"', ByteData, 'Aé', [65, 63]],
  ['a character outside the BMP is two code units', ByteData, '😀', [63, 63]],
  ['a byte list passes unchanged', ByteData, [0, 255], [0, 255]],
  ['a text of 65536 code units', ByteData, 'x'.repeat(65536), new Array(65536).fill(120)],
  ['received bytes', ReceivedBytes, [0, 17, 255], [0, 17, 255]],
  [
    'an I2C write keeps absent flags absent and converts its text',
    I2cWrite,
    { data: 'hi', stop: true, address: 0x50 },
    { address: 0x50, stop: true, data: [104, 105] },
  ],
  [
    'an I2C read of 1024 bytes',
    I2cRead,
    { address: 1, length: 1024 },
    { address: 1, length: 1024 },
  ],
  [
    'a USB device with a null and an absent text',
    UsbHostState,
    { devices: [usbDevice] },
    { devices: [usbDevice] },
  ],
  [
    'an analog output reply without a value',
    PinConfig,
    { mode: 'analog', direction: 'output' },
    { mode: 'analog', direction: 'output' },
  ],
  [
    'a digital output reply with a numeric level',
    PinConfig,
    { mode: 'digital', direction: 'output', value: 1, vol: 0, voh: 3.3, vil: 0.8, vih: 2 },
    { mode: 'digital', direction: 'output', value: true, vol: 0, voh: 3.3, vil: 0.8, vih: 2 },
  ],
  [
    'an open-drain reply',
    PinConfig,
    { direction: 'open_drain', mode: 'digital', value: false, vil: -1, vih: 25 },
    { mode: 'digital', direction: 'open_drain', value: false, vil: -1, vih: 25 },
  ],
  [
    'a digital input reply',
    PinConfig,
    { mode: 'digital', direction: 'input', vil: 1, vih: 2, value: true },
    { mode: 'digital', direction: 'input', vil: 1, vih: 2 },
  ],
  ['level 2 is true', DigitalLevel, 2, true],
  ['level 0 is false', DigitalLevel, 0, false],
  ['level -0.5 is true', DigitalLevel, -0.5, true],
  [
    'digital output settings without thresholds',
    DigitalOutSettings,
    { value: 0, vol: 0, voh: 5 },
    { value: false, vol: 0, voh: 5 },
  ],
  ['a digital pin state', DigitalPinState, { value: 1 }, { value: true }],
  ['an analog pin state', AnalogPinState, { value: -25 }, { value: -25 }],
  ['a sync reply', SyncAction, { action: 'hold' }, { action: 'hold' }],
  ['a sync state', SyncState, { hold_state: 'released' }, { hold_state: 'released' }],
  [
    'a DUT supply state',
    DutSupplyState,
    { enabled: true, target_voltage: 5, voltage: 4.98, current: 0.12 },
    { enabled: true, target_voltage: 5, voltage: 4.98, current: 0.12 },
  ],
  [
    'a DUT change of the voltage only',
    DutSupplyChange,
    { target_voltage: -25 },
    { target_voltage: -25 },
  ],
  ['a relay record', RelayRecord, { state: 'closed' }, { state: 'closed' }],
  ['every relay', RelayStates, ['open', 'closed'], ['open', 'closed']],
  [
    'colours in either case',
    ScreenColors,
    { background: '#ABCDEF', text: '#00ff7f' },
    { text: '#00ff7f', background: '#ABCDEF' },
  ],
  [
    'a screen text of 1024 code units',
    ScreenText,
    { text: 'é'.repeat(1024) },
    { text: 'é'.repeat(1024) },
  ],
  ['a full progress bar', ScreenProgress, { progress: 100 }, { progress: 100 }],
  [
    'a sound',
    SoundRequest,
    { sound_id: 'imperial_march', volume: 0 },
    { sound_id: 'imperial_march', volume: 0 },
  ],
  [
    'a knob event',
    KnobEvent,
    { rotation_delta: -3, button_held: false, button_pressed: true },
    { button_pressed: true, button_held: false, rotation_delta: -3 },
  ],
];

// Values that fail, with every finding's message in order.
const rejected: [string, Schema, unknown, string[]][] = [
  [
    'a CAN rate off the list',
    CanConfigChange,
    { baud_rate: 125001 },
    [`Invalid type: Expected ${canRates} but received 125001`],
  ],
  [
    'an incomplete CAN receive filter',
    CanConfigChange,
    { rx_filter: { id: 1 } },
    [
      'Invalid key: Expected "extended_id" but received undefined',
      'Invalid key: Expected "mask" but received undefined',
    ],
  ],
  [
    'stop bits as a number, data bits out of range',
    Rs232ConfigChange,
    { stop_bits: 1, data_bits: 9 },
    [
      'Invalid value: Expected <=8 but received 9',
      'Invalid type: Expected ("1" | "1.5" | "2") but received 1',
    ],
  ],
  [
    'a UART rate beyond its range',
    UartConfig,
    { enabled: true, baud_rate: 12000001, vcc: 1.5, data_bits: 7, stop_bits: '2', parity: 'odd' },
    [
      'Invalid value: Expected <=12000000 but received 12000001',
      'Invalid value: Expected >=1.6 but received 1.5',
    ],
  ],
  [
    'nine CAN data bytes',
    CanFrame,
    { id: 1, data: [1, 2, 3, 4, 5, 6, 7, 8, 9] },
    ['Invalid length: Expected <=8 but received 9'],
  ],
  [
    'a CAN frame without id, a fractional dlc and a zero time-out',
    CanFrame,
    { dlc: 2.5, timeout: 0 },
    [
      'Invalid key: Expected "id" but received undefined',
      'Invalid integer: Received 2.5',
      'Invalid value: Expected >=1 but received 0',
    ],
  ],
  [
    'a text of 65537 code units',
    ByteData,
    'x'.repeat(65537),
    ['Invalid length: Expected <=65536 but received 65537'],
  ],
  ['a byte above 255', ByteData, [256], ['Invalid value: Expected <=255 but received 256']],
  [
    'a list of 65537 bytes',
    ByteData,
    new Array(65537).fill(0),
    ['Invalid length: Expected <=65536 but received 65537'],
  ],
  [
    'a number as byte data',
    ByteData,
    65,
    ['Invalid type: Expected (string | Array) but received 65'],
  ],
  ['a fractional received byte', ReceivedBytes, [1.5], ['Invalid integer: Received 1.5']],
  [
    'received bytes as text',
    ReceivedBytes,
    'ab',
    ['Invalid type: Expected Array but received "ab"'],
  ],
  [
    'an I2C read of nothing',
    I2cRead,
    { address: 1, length: 0 },
    ['Invalid value: Expected >=1 but received 0'],
  ],
  [
    'an I2C read of 2000 bytes',
    I2cRead,
    { address: 1, length: 2000 },
    ['Invalid value: Expected <=1024 but received 2000'],
  ],
  [
    'an I2C read without address',
    I2cRead,
    { length: 1 },
    ['Invalid key: Expected "address" but received undefined'],
  ],
  [
    'a USB device without its interfaces',
    UsbHostState,
    { devices: [withoutKey(usbDevice, 'interfaces')] },
    ['Invalid key: Expected "interfaces" but received undefined'],
  ],
  [
    'a digit given as a text',
    DigitalLevel,
    '1',
    ['Invalid type: Expected (boolean | number) but received "1"'],
  ],
  [
    'an analog output beyond 24 V',
    PinConfig,
    { mode: 'analog', direction: 'output', value: 24.5 },
    ['Invalid value: Expected <=24 but received 24.5'],
  ],
  [
    'a pin mode of no record',
    PinConfig,
    { mode: 'pwm', direction: 'output' },
    ['Invalid type: Expected Object but received Object'],
  ],
  [
    'a threshold beyond 25 V',
    DigitalOutSettings,
    { value: true, vol: 0, voh: 3.3, vih: 26 },
    ['Invalid value: Expected <=25 but received 26'],
  ],
  [
    'an analog level beyond 25 V',
    AnalogPinState,
    { value: 25.1 },
    ['Invalid value: Expected <=25 but received 25.1'],
  ],
  ['a sync action of its own', SyncAction, { action: 'toggle' }, ['Invalid sync action']],
  [
    'a sync state off the list',
    SyncState,
    { hold_state: 'hold' },
    ['Invalid type: Expected ("held" | "released") but received "hold"'],
  ],
  [
    'a USB power change without enabled',
    UsbPowerChange,
    {},
    ['Invalid key: Expected "enabled" but received undefined'],
  ],
  [
    'a DUT target beyond 25 V',
    DutSupplyChange,
    { target_voltage: 30 },
    ['Invalid value: Expected <=25 but received 30'],
  ],
  [
    'a relay state in capitals',
    RelayRecord,
    { state: 'Open' },
    ['Invalid type: Expected ("open" | "closed") but received "Open"'],
  ],
  [
    'a colour name, a short colour and a non-hex digit',
    ScreenColors,
    { text: 'red', progress: '#abc', background: '#12345g' },
    [
      'Invalid length: Expected 7 but received 3',
      'Invalid hex color: Received "red"',
      'Invalid length: Expected 7 but received 4',
      'Invalid hex color: Received "#12345g"',
    ],
  ],
  [
    'a screen text of 1025 code units',
    ScreenText,
    { text: 'x'.repeat(1025) },
    ['Invalid length: Expected <=1024 but received 1025'],
  ],
  [
    'a progress above 100',
    ScreenProgress,
    { progress: 101 },
    ['Invalid value: Expected <=100 but received 101'],
  ],
  [
    'an unknown sound, too loud',
    SoundRequest,
    { sound_id: 'beep', volume: 101 },
    [
      'Invalid type: Expected ("success" | "warning" | "failure" | "notification_1" | "notification_2" | "imperial_march") but received "beep"',
      'Invalid value: Expected <=100 but received 101',
    ],
  ],
  [
    'a knob event without rotation',
    KnobEvent,
    { button_pressed: false, button_held: false },
    ['Invalid key: Expected "rotation_delta" but received undefined'],
  ],
];

describe('I/O records', () => {
  test.each(accepted)('%s', (_name, schema, input, output) => {
    expect(v.parse(schema, input)).toStrictEqual(output);
  });

  test.each(rejected)('rejects %s', (_name, schema, input, expected) => {
    expect(messages(schema, input)).toEqual(expected);
  });

  test('key order of a validated record is the record order', () => {
    const frame = v.parse(CanFrame, { timeout: 10, data: [1], id: 7, rtr: true });
    expect(Object.keys(frame)).toEqual(['id', 'extended_id', 'rtr', 'data', 'timeout']);
  });

  test('each CAN frame gets a list of its own', () => {
    const first = v.parse(CanFrame, { id: 1 });
    first.data.push(1);
    expect(v.parse(CanFrame, { id: 2 }).data).toEqual([]);
  });

  test('a failed colour names the key in its path', () => {
    const issues = v.safeParse(ScreenColors, { progress: '#12345g' }).issues ?? [];
    expect(issues.map((i) => [i.kind, i.type, i.path?.map((step) => step.key)])).toEqual([
      ['validation', 'hex_color', ['progress']],
    ]);
  });
});
