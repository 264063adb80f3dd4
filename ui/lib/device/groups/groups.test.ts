import { afterEach, describe, expect, test, vi } from 'vitest';
import { useFakeUnit } from '../../../tests/support/fake-unit';
import { DeviceClient } from '../client';
import { ReplyValidationError } from '../errors';

const fake = useFakeUnit();

async function openUnit(): Promise<DeviceClient> {
  return DeviceClient.open(fake().address, { readonly: true });
}

/** The calls sent after the handle was opened, as method, path and JSON body. */
function sent() {
  return fake()
    .requests.slice(1)
    .map((r) => [r.method, r.apiPath, r.body.length ? JSON.parse(r.body.toString()) : undefined]);
}

type Call = (device: DeviceClient) => Promise<unknown>;

const rs232Config = {
  enabled: true,
  baud_rate: 115200,
  data_bits: 8,
  stop_bits: '1',
  parity: 'none',
};
const canConfig = {
  enabled: true,
  baud_rate: 500000,
  termination_resistors: false,
  rx_filter: { extended_id: false, id: 0, mask: 0 },
};
const frameOut = { id: 291, extended_id: false, rtr: false, data: [] };
const dutState = { enabled: true, target_voltage: 5, voltage: 4.99, current: 0.25 };
const usbState = { enabled: false, current: 0, voltage: 0.01 };
const knob = { button_pressed: false, button_held: true, rotation_delta: -5 };

// Each operation: the call, what it sends, what the unit answers, what the caller gets.
const operations: [string, Call, [string, string, unknown?], unknown, unknown][] = [
  ['com reset', (d) => d.com.reset(), ['POST', '/com/reset'], undefined, undefined],
  [
    'enable overrides a given enabled, keys in record order',
    (d) => d.com.rs232(1).enable({ baud_rate: 115200, enabled: false }),
    ['PATCH', '/com/rs232/1/config', { enabled: true, baud_rate: 115200 }],
    { ...rs232Config, extra: 1 },
    rs232Config,
  ],
  [
    'disable a CAN bus',
    (d) => d.com.can(0).disable(),
    ['PATCH', '/com/can/0/config', { enabled: false }],
    { ...canConfig, enabled: false },
    { ...canConfig, enabled: false },
  ],
  [
    'one CAN frame out, one back',
    (d) => d.com.can(1).tx({ id: 291 }),
    ['POST', '/com/can/1/write', frameOut],
    { id: 291 },
    frameOut,
  ],
  [
    'a list of one CAN frame, a list back',
    (d) => d.com.can(1).tx([{ id: 291 }]),
    ['POST', '/com/can/1/write', [frameOut]],
    [{ id: 291 }],
    [frameOut],
  ],
  [
    'CAN frames in',
    (d) => d.com.can(0).rx(),
    ['GET', '/com/can/0/read'],
    [{ id: 1 }],
    [{ ...frameOut, id: 1 }],
  ],
  [
    'text to a UART goes as bytes',
    (d) => d.com.uart(0).tx('Hé'),
    ['POST', '/com/uart/0/write', [72, 63]],
    [72, 63],
    [72, 63],
  ],
  [
    'bytes in from RS-485',
    (d) => d.com.rs485(0).rx(),
    ['GET', '/com/rs485/0/read'],
    'ok',
    [111, 107],
  ],
  [
    'start receiving',
    (d) => d.com.rs232(0).start_rx(),
    ['POST', '/com/rs232/0/start_rx'],
    { ok: true },
    undefined,
  ],
  [
    'stop receiving',
    (d) => d.com.can(2).stop_rx(),
    ['POST', '/com/can/2/stop_rx'],
    undefined,
    undefined,
  ],
  [
    'an SPI exchange',
    (d) => d.com.spi(0).trx([1, 2]),
    ['POST', '/com/spi/0/write_read', [1, 2]],
    [9, 8],
    [9, 8],
  ],
  [
    'an I2C write answers a decimal count',
    (d) => d.com.i2c(0).tx({ address: 80, data: [0, 1] }),
    ['POST', '/com/i2c/0/write', { address: 80, data: [0, 1] }],
    ' -2 bytes',
    -2,
  ],
  [
    'an I2C write answered without a number',
    (d) => d.com.i2c(0).tx({ address: 80, data: 'x' }),
    ['POST', '/com/i2c/0/write', { address: 80, data: [120] }],
    'done',
    NaN,
  ],
  [
    'an I2C read',
    (d) => d.com.i2c(1).rx({ address: 80, length: 2, nack_last_byte: true }),
    ['POST', '/com/i2c/1/read', { address: 80, nack_last_byte: true, length: 2 }],
    [4, 2],
    [4, 2],
  ],
  [
    'a USB host port',
    (d) => d.com.usb(1).state(),
    ['GET', '/com/usb/1/state'],
    { devices: [] },
    { devices: [] },
  ],
  ['gpio reset', (d) => d.gpio.reset(), ['POST', '/gpio/reset'], undefined, undefined],
  [
    'hold',
    (d) => d.gpio.hold(),
    ['POST', '/gpio/sync', { action: 'hold' }],
    { action: 'hold' },
    { action: 'hold' },
  ],
  [
    'release',
    (d) => d.gpio.release(),
    ['POST', '/gpio/sync', { action: 'release' }],
    { action: 'release' },
    { action: 'release' },
  ],
  [
    'sync state',
    (d) => d.gpio.read_sync(),
    ['GET', '/gpio/sync'],
    { hold_state: 'held' },
    { hold_state: 'held' },
  ],
  [
    'a pin configuration',
    (d) => d.gpio.read_config(31),
    ['GET', '/gpio/31/config'],
    { mode: 'analog', direction: 'output' },
    { mode: 'analog', direction: 'output' },
  ],
  [
    'a digital input, fixed mode and direction win',
    (d) => d.gpio.digital(3).configure_input({ vil: 0.8, vih: 2, mode: 'analog' } as never),
    ['PATCH', '/gpio/3/config', { mode: 'digital', direction: 'input', vil: 0.8, vih: 2 }],
    { mode: 'digital', direction: 'input', vil: 0.8, vih: 2 },
    { mode: 'digital', direction: 'input', vil: 0.8, vih: 2 },
  ],
  [
    'a digital output gets thresholds a quarter inside its levels',
    (d) => d.gpio.digital(0).configure_output({ value: 1, vol: 1, voh: 5 }),
    [
      'PATCH',
      '/gpio/0/config',
      { mode: 'digital', direction: 'output', value: true, vol: 1, voh: 5, vil: 2, vih: 4 },
    ],
    { mode: 'digital', direction: 'output', value: true, vol: 1, voh: 5, vil: 2, vih: 4 },
    { mode: 'digital', direction: 'output', value: true, vol: 1, voh: 5, vil: 2, vih: 4 },
  ],
  [
    'a digital output keeps given thresholds',
    (d) => d.gpio.digital(0).configure_output({ value: false, vol: 0, voh: 5, vih: 4 }),
    [
      'PATCH',
      '/gpio/0/config',
      { mode: 'digital', direction: 'output', value: false, vol: 0, voh: 5, vil: 1.25, vih: 4 },
    ],
    { mode: 'digital', direction: 'output', value: false, vol: 0, voh: 5, vil: 1.25, vih: 4 },
    { mode: 'digital', direction: 'output', value: false, vol: 0, voh: 5, vil: 1.25, vih: 4 },
  ],
  [
    'an open-drain output',
    (d) => d.gpio.digital(4).configure_open_drain({ value: 0, vil: 1, vih: 2 }),
    [
      'PATCH',
      '/gpio/4/config',
      { mode: 'digital', direction: 'open_drain', value: false, vil: 1, vih: 2 },
    ],
    { mode: 'digital', direction: 'open_drain', value: false, vil: 1, vih: 2 },
    { mode: 'digital', direction: 'open_drain', value: false, vil: 1, vih: 2 },
  ],
  ['a digital read', (d) => d.gpio.digital(5).read(), ['GET', '/gpio/5/state'], { value: 1 }, true],
  [
    'a digital write of 5 sends true',
    (d) => d.gpio.digital(5).write(5),
    ['PUT', '/gpio/5/state', { value: true }],
    { value: true },
    true,
  ],
  [
    'an analog input',
    (d) => d.gpio.analog(6).configure_input(),
    ['PATCH', '/gpio/6/config', { mode: 'analog', direction: 'input' }],
    { mode: 'analog', direction: 'input' },
    { mode: 'analog', direction: 'input' },
  ],
  [
    'an analog output',
    (d) => d.gpio.analog(6).configure_output(12),
    ['PATCH', '/gpio/6/config', { mode: 'analog', direction: 'output', value: 12 }],
    { mode: 'analog', direction: 'output', value: 12 },
    { mode: 'analog', direction: 'output', value: 12 },
  ],
  [
    'an analog read',
    (d) => d.gpio.analog(7).read(),
    ['GET', '/gpio/7/state'],
    { value: -3.5 },
    -3.5,
  ],
  [
    'an analog write of 30 goes unchecked',
    (d) => d.gpio.analog(7).write(30),
    ['PUT', '/gpio/7/state', { value: 30 }],
    { value: 24 },
    24,
  ],
  ['power reset', (d) => d.power.reset(), ['POST', '/power/reset'], undefined, undefined],
  [
    'DUT supply reset',
    (d) => d.power.dut(0).reset(),
    ['POST', '/power/dut/0/reset'],
    undefined,
    undefined,
  ],
  [
    'DUT supply on',
    (d) => d.power.dut(0).enable(5),
    ['PATCH', '/power/dut/0', { enabled: true, target_voltage: 5 }],
    dutState,
    dutState,
  ],
  [
    'DUT supply off',
    (d) => d.power.dut(0).disable(),
    ['PATCH', '/power/dut/0', { enabled: false }],
    { ...dutState, enabled: false },
    { ...dutState, enabled: false },
  ],
  ['DUT current', (d) => d.power.dut(0).read_current(), ['GET', '/power/dut/0'], dutState, 0.25],
  ['DUT voltage', (d) => d.power.dut(0).read_voltage(), ['GET', '/power/dut/0'], dutState, 4.99],
  [
    'USB power reset',
    (d) => d.power.usb(1).reset(),
    ['POST', '/power/usb/1/reset'],
    undefined,
    undefined,
  ],
  [
    'USB power on',
    (d) => d.power.usb(1).enable(),
    ['PATCH', '/power/usb/1', { enabled: true }],
    usbState,
    usbState,
  ],
  [
    'USB power off',
    (d) => d.power.usb(0).disable(),
    ['PATCH', '/power/usb/0', { enabled: false }],
    usbState,
    usbState,
  ],
  [
    'USB current',
    (d) => d.power.usb(0).read_current(),
    ['GET', '/power/usb/0'],
    { ...usbState, current: 0.5 },
    0.5,
  ],
  ['USB voltage', (d) => d.power.usb(0).read_voltage(), ['GET', '/power/usb/0'], usbState, 0.01],
  [
    'relay 0 current',
    (d) => d.power.relay_0().read_current(),
    ['GET', '/power/relay/0'],
    { current: 1e-6 },
    1e-6,
  ],
  ['relays reset', (d) => d.relays.reset(), ['POST', '/relays/reset'], undefined, undefined],
  [
    'every relay',
    (d) => d.relays.read(),
    ['GET', '/relays'],
    ['open', 'closed'],
    ['open', 'closed'],
  ],
  [
    'open every relay',
    (d) => d.relays.open(),
    ['POST', '/relays', { action: 'open' }],
    ['open'],
    ['open'],
  ],
  [
    'close every relay',
    (d) => d.relays.close(),
    ['POST', '/relays', { action: 'close' }],
    ['closed'],
    ['closed'],
  ],
  [
    'a relay, unchecked number',
    (d) => d.relays.relay(99).read(),
    ['GET', '/relays/99'],
    { state: 'open' },
    'open',
  ],
  [
    'a relay is open',
    (d) => d.relays.relay(1).is_open(),
    ['GET', '/relays/1'],
    { state: 'open' },
    true,
  ],
  [
    'a relay is not closed',
    (d) => d.relays.relay(1).is_closed(),
    ['GET', '/relays/1'],
    { state: 'open' },
    false,
  ],
  [
    'open a relay',
    (d) => d.relays.relay(2).open(),
    ['POST', '/relays/2', { action: 'open' }],
    { state: 'open' },
    'open',
  ],
  [
    'close a relay',
    (d) => d.relays.relay(2).close(),
    ['POST', '/relays/2', { action: 'close' }],
    { state: 'closed' },
    'closed',
  ],
  ['hmi reset', (d) => d.hmi.reset(), ['POST', '/hmi/reset'], undefined, undefined],
  [
    'print',
    (d) => d.hmi.screen().print('Ready'),
    ['POST', '/hmi/screen/text', { text: 'Ready' }],
    { text: 'Ready' },
    'Ready',
  ],
  [
    'screen colours',
    (d) => d.hmi.screen().colors({ background: '#000000' }),
    ['PATCH', '/hmi/screen/colors', { background: '#000000' }],
    { text: '#FFFFFF', background: '#000000' },
    { text: '#FFFFFF', background: '#000000' },
  ],
  [
    'progress 0 clears the bar whatever the unit says',
    (d) => d.hmi.screen().progress(0),
    ['DELETE', '/hmi/screen/progress'],
    { progress: 55 },
    { progress: 0 },
  ],
  [
    'progress',
    (d) => d.hmi.screen().progress(40),
    ['PUT', '/hmi/screen/progress', { progress: 40 }],
    { progress: 40 },
    { progress: 40 },
  ],
  [
    'clear the screen',
    (d) => d.hmi.screen().clear(),
    ['POST', '/hmi/screen/clear'],
    undefined,
    undefined,
  ],
  [
    'clear the text',
    (d) => d.hmi.screen().clear_text(),
    ['DELETE', '/hmi/screen/text'],
    undefined,
    undefined,
  ],
  [
    'play a sound',
    (d) => d.hmi.audio().play({ sound_id: 'success', volume: 50 }),
    ['POST', '/hmi/speaker/play', { sound_id: 'success', volume: 50 }],
    { sound_id: 'success', volume: 50 },
    { sound_id: 'success', volume: 50 },
  ],
  [
    'a knob event',
    (d) => d.hmi.knob().read_event(),
    ['GET', '/hmi/knob/get_knob_event'],
    knob,
    knob,
  ],
  [
    'the button is held',
    (d) => d.hmi.knob().is_button_held(),
    ['GET', '/hmi/knob/get_knob_event'],
    knob,
    true,
  ],
  [
    'the knob is turned',
    (d) => d.hmi.knob().is_knob_turned(),
    ['GET', '/hmi/knob/get_knob_event'],
    knob,
    true,
  ],
  [
    'the knob is not turned by 3 steps',
    (d) => d.hmi.knob().is_knob_turned(),
    ['GET', '/hmi/knob/get_knob_event'],
    { ...knob, rotation_delta: 3 },
    false,
  ],
];

describe('I/O operations', () => {
  test.each(operations)('%s', async (_name, call, [method, path, body], reply, result) => {
    const device = await openUnit();
    fake().script(method, path, reply === undefined ? { status: 200 } : { body: reply });
    expect(await call(device)).toStrictEqual(result);
    expect(sent()).toEqual([[method, path, body]]);
  });

  test.each([
    [
      'an I2C read of 2000 bytes',
      (d) => d.com.i2c(0).rx({ address: 1, length: 2000 }),
      'Invalid value: Expected <=1024 but received 2000',
    ],
    [
      'progress 101',
      (d) => d.hmi.screen().progress(101),
      'Invalid value: Expected <=100 but received 101',
    ],
    [
      'a CAN rate off the list',
      (d) => d.com.can(0).configure({ baud_rate: 125001 } as never),
      /^Invalid type: Expected \(5000 \|/,
    ],
    [
      'a given threshold beyond 25 V',
      (d) => d.gpio.digital(0).configure_output({ value: true, vol: 0, voh: 24, vil: -26 }),
      'Invalid value: Expected >=-25 but received -26',
    ],
    [
      'an analog output beyond 24 V',
      (d) => d.gpio.analog(0).configure_output(25),
      'Invalid value: Expected <=24 but received 25',
    ],
    [
      'a USB power change without enabled',
      (d) => d.power.usb(0).configure({} as never),
      'Invalid key: Expected "enabled" but received undefined',
    ],
    [
      'a long screen text',
      (d) => d.hmi.screen().print('x'.repeat(1025)),
      'Invalid length: Expected <=1024 but received 1025',
    ],
    [
      'a colour of three digits',
      (d) => d.hmi.screen().colors({ text: '#fff' }),
      'Invalid length: Expected 7 but received 4',
    ],
    [
      'a text as a digital level',
      (d) => d.gpio.digital(0).write('1' as never),
      'Invalid type: Expected (boolean | number) but received "1"',
    ],
  ] as [string, Call, string | RegExp][])(
    '%s fails before sending',
    async (_name, call, message) => {
      const device = await openUnit();
      await expect(call(device)).rejects.toThrow(message);
      expect(sent()).toEqual([]);
    },
  );

  test('a reply out of its record fails with the reply validation error', async () => {
    const device = await openUnit();
    fake().script('PUT', '/gpio/0/state', { body: { value: 30 } });
    const error = await device.gpio
      .analog(0)
      .write(30)
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ReplyValidationError);
  });
});

test('a 3.3 V output gets its thresholds at 0.825 and 2.475 V', async () => {
  const device = await openUnit();
  fake().script('PATCH', '/gpio/2/config', {
    body: {
      mode: 'digital',
      direction: 'output',
      value: true,
      vol: 0,
      voh: 3.3,
      vil: 0.825,
      vih: 2.475,
    },
  });
  await device.gpio.digital(2).configure_output({ value: true, vol: 0, voh: 3.3 });
  const [, , body] = sent()[0] ?? [];
  expect(body.vil).toBeCloseTo(0.825, 12);
  expect(body.vih).toBeCloseTo(2.475, 12);
});

describe('range checks', () => {
  const gpio = (n: number) =>
    `Invalid GPIO pin ${n} (RESOURCE_NOT_FOUND)\n    Suggestion: Use a pin number between 0 and 31\n    Path: /gpio/${n}`;
  test.each([
    ['digital pin 32', (d: DeviceClient) => d.gpio.digital(32), gpio(32)],
    ['analog pin -1', (d: DeviceClient) => d.gpio.analog(-1), gpio(-1)],
    [
      'DUT supply 1',
      (d: DeviceClient) => d.power.dut(1),
      'Invalid DUT id 1 (RESOURCE_NOT_FOUND)\n    Suggestion: Use a DUT ID between 0 and 0\n    Path: /power/dut/1',
    ],
    [
      'USB port 3 of 1 + 2',
      (d: DeviceClient) => d.power.usb(3),
      'Invalid USB port 3 (RESOURCE_NOT_FOUND)\n    Suggestion: Use a USB port ID between 0 and 2\n    Path: /power/usb/3',
    ],
  ])('%s is refused at once', async (_name, handle, message) => {
    fake().state.info.capabilities.usb_ports = [
      { type: '3.0', count: 1 },
      { type: '2.0', count: 2 },
    ];
    const device = await openUnit();
    expect(() => handle(device)).toThrow(message);
    expect(device.gpio.analog(31).pin).toBe(31);
    expect(device.power.usb(2).id).toBe(2);
    expect(sent()).toEqual([]);
  });

  test('a pin configuration read is checked before sending, with its own path', async () => {
    const device = await openUnit();
    await expect(device.gpio.read_config(32)).rejects.toThrow(
      'Invalid GPIO pin 32 (RESOURCE_NOT_FOUND)\n    Suggestion: Use a pin number between 0 and 31\n    Path: /gpio/32/config',
    );
    expect(sent()).toEqual([]);
  });
});

describe('waiting for the knob', () => {
  const knobPath = '/hmi/knob/get_knob_event';
  const event = (rotation_delta: number, button_pressed = false) => ({
    body: { button_pressed, button_held: false, rotation_delta },
    times: 1,
  });
  const reads = () => fake().requestsTo(knobPath).length;

  const tick = () => new Promise((resolve) => setImmediate(resolve));

  /** Lets real I/O run (the fake clock stands still), until the unit has had `count` reads. */
  async function untilReads(count: number) {
    for (const end = performance.now() + 5000; reads() < count && performance.now() < end;)
      await tick();
    expect(reads()).toBe(count);
  }

  /** Fake timers with a count of the pauses of `pause` ms the wait has begun. */
  let pauses: () => number;
  function useFakeClock(pause: number) {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const timers = vi.spyOn(globalThis, 'setTimeout');
    pauses = () => timers.mock.calls.filter(([, ms]) => ms === pause).length;
  }

  /** Until the wait has gone to sleep for the `count`th time. */
  async function untilPause(count: number) {
    for (const end = performance.now() + 5000; pauses() < count && performance.now() < end;)
      await tick();
    expect(pauses()).toBe(count);
  }

  /** The next read comes `pause` ms after the wait went to sleep, not earlier. */
  async function expectReadAfter(pause: number) {
    const before = reads();
    await untilPause(before - 1);
    vi.advanceTimersByTime(pause - 1);
    for (let i = 0; i < 20; i++) await tick();
    expect(reads()).toBe(before);
    vi.advanceTimersByTime(1);
    await untilReads(before + 1);
  }

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  test('reads every 20 ms with a 200 ms time-out and gives up with nothing', async () => {
    const device = await openUnit();
    useFakeClock(20);
    fake().script('GET', knobPath, { body: event(0).body });
    // What happened before the call does not count.
    fake().script('GET', knobPath, event(9, true));
    let outcome: unknown = 'waiting';
    const wait = device.hmi
      .knob()
      .wait_event(200)
      .then((result) => (outcome = result));
    await untilReads(2);
    for (let read = 3; read <= 11; read++) await expectReadAfter(20);
    await untilPause(10);
    vi.advanceTimersByTime(20);
    await wait;
    expect(outcome).toBeUndefined();
    expect(reads()).toBe(11);
  });

  test.each([
    ['a turn summed to 4 ends with its sign', [2, -1, 3], false, 1],
    ['a turn to the other side', [-3, -1], false, -1],
    ['a press', [1, 0], true, 1],
  ])('%s', async (_name, rotations, press, sign) => {
    const device = await openUnit();
    useFakeClock(50);
    // Newest script first: the discarded read, then the rotations in order.
    const answers = [
      event(9, true),
      ...rotations.map((r, i) => event(r, press && i === rotations.length - 1)),
    ];
    for (const answer of answers.reverse()) fake().script('GET', knobPath, answer);
    let outcome: unknown = 'waiting';
    const wait = device.hmi
      .knob()
      .wait_event()
      .then((result) => (outcome = result));
    await untilReads(2);
    for (let read = 3; read <= rotations.length + 1; read++) await expectReadAfter(50);
    await wait;
    expect(outcome).toEqual({ button_pressed: press, rotation_delta: sign });
  });

  test('a failed read ends the wait with its error', async () => {
    const device = await openUnit();
    fake().script('GET', knobPath, { status: 503, body: 'busy' });
    fake().script('GET', knobPath, event(0));
    await expect(device.hmi.knob().wait_event(100)).rejects.toThrow(/failed with status 503: busy/);
  });
});
