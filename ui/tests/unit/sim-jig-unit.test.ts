import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DeviceClient } from '../../lib/device/client';
import { DeviceApiError } from '../../lib/device/errors';
import { jigOperations } from '../../../tests/sim-jig/control.js';
import {
  RELAY,
  channelRelay,
  contactRelay,
  holdSessionElsewhere,
  startJigUnit,
  type JigModel,
} from '../../../tests/sim-jig/index.js';
import type { FakeUnit } from '../../../tests/fake-unit/server.js';

// The fake unit's I/O endpoints over the jig, driven through the page's device groups.

let unit: FakeUnit;
let jig: JigModel;
let device: DeviceClient;
let now = 0;

beforeEach(async () => {
  now = 0;
  ({ unit, jig } = await startJigUnit({ seed: 9, clock: { now: () => now } }));
  device = await DeviceClient.open(unit.address, { label: 'interface calibration' });
});
afterEach(() => unit.close());

describe('analog pins', () => {
  test('an output drives the routed meter; back to input the channel keeps, then loses, its charge', async () => {
    const pin = device.gpio.analog(16);
    expect(await pin.configure_output(8)).toEqual({
      mode: 'analog',
      direction: 'output',
      value: 8,
    });
    expect(await device.gpio.read_config(16)).toEqual({
      mode: 'analog',
      direction: 'output',
      value: 8,
    });
    jig.board.set(channelRelay(16), true);
    jig.board.set(RELAY.VOLTMETER_SELECT, true);
    jig.meter.setFunction('VOLT:DC');
    expect(jig.meter.read()).toBeCloseTo(jig.unit.dacOutput(16), 3);
    expect(await pin.read()).toBeCloseTo(8, 0);

    expect(await pin.configure_input()).toEqual({ mode: 'analog', direction: 'input' });
    expect(await pin.read()).toBeCloseTo(8, 0);
    now += 300;
    expect(Math.abs(await pin.read())).toBeLessThan(0.5);
  });

  test('a write needs an output, and the unit refuses voltages out of range', async () => {
    const pin = device.gpio.analog(2);
    await expect(pin.write(3)).rejects.toMatchObject({ code: 'CONFIGURATION_CONFLICT' });
    await pin.configure_output(1);
    expect(await pin.write(3)).toBeCloseTo(3, 0);
    await expect(pin.write(30)).rejects.toMatchObject({ code: 'INVALID_REQUEST' });
  });

  test('pin reset makes every pin an analog input', async () => {
    await device.gpio.analog(4).configure_output(5);
    await device.gpio.reset();
    expect(await device.gpio.read_config(4)).toEqual({ mode: 'analog', direction: 'input' });
  });
});

describe('power', () => {
  test('the DUT supply enables at a voltage and reads it back; routed to the load it reads current', async () => {
    const dut = device.power.dut(0);
    const state = await dut.enable(6);
    expect(state).toMatchObject({ enabled: true, target_voltage: 6 });
    expect(state.voltage).toBeCloseTo(6, 0);
    for (const relay of [RELAY.DUT_PWR, RELAY.CURRENT_CALIBRE, RELAY.LOAD])
      jig.board.set(relay, true);
    expect(await dut.read_current()).toBeCloseTo(0.6, 1);
    await dut.disable();
    expect(await dut.read_voltage()).toBeCloseTo(0, 1);
  });

  test('USB power: about 5 V once enabled, 0 after its reset', async () => {
    const usb = device.power.usb(1);
    await usb.enable();
    expect(Math.abs((await usb.read_voltage()) - 5)).toBeLessThan(0.1);
    await usb.reset();
    expect(await usb.read_voltage()).toBe(0);
  });

  test('relay 0 current follows the contact path', async () => {
    jig.meter.setFunction('CURR:DC');
    for (const relay of [RELAY.LOAD, contactRelay(0), RELAY.C_COM, RELAY.PSU_POSITIVE_SWITCH])
      jig.board.set(relay, true);
    await device.relays.relay(0).close();
    jig.supply.setCurrent(1.5);
    jig.supply.setVoltage(3.2);
    jig.supply.setOutput(true);
    expect(await device.power.relay_0().read_current()).toBeCloseTo(0.2, 2);
  });
});

describe('relays', () => {
  test('single relays and the group', async () => {
    expect(await device.relays.relay(3).close()).toBe('closed');
    expect(await device.relays.relay(3).is_closed()).toBe(true);
    expect(await device.relays.read()).toEqual([
      'open',
      'open',
      'open',
      'closed',
      'open',
      'open',
      'open',
      'open',
    ]);
    expect(await device.relays.close()).toEqual(new Array(8).fill('closed'));
    await device.relays.reset();
    expect(jig.unit.relays).toEqual(new Array(8).fill('open'));
    await expect(device.relays.relay(8).read()).rejects.toMatchObject({
      code: 'RESOURCE_NOT_FOUND',
    });
  });
});

describe('faults on unit calls', () => {
  test('a call failing once answers an error, then works', async () => {
    jig.faults.failUnitCall('POST', '/relays/1');
    await expect(device.relays.relay(1).close()).rejects.toBeInstanceOf(DeviceApiError);
    expect(await device.relays.relay(1).close()).toBe('closed');
  });

  test('DEVICE_NOT_OPEN on a pattern of paths, any other call unaffected', async () => {
    jig.faults.deviceNotOpen('PATCH', /^\/power\/usb\//);
    await expect(device.power.usb(0).enable()).rejects.toMatchObject({ code: 'DEVICE_NOT_OPEN' });
    await expect(device.power.usb(1).disable()).rejects.toMatchObject({
      code: 'DEVICE_NOT_OPEN',
    });
    expect(await device.power.usb(0).read_voltage()).toBe(0);
  });

  test('a session held elsewhere: reported active, our old token revoked', async () => {
    holdSessionElsewhere(unit.state, 'bench PC');
    const state = await device.session.state();
    expect(state).toMatchObject({ active: true, kind: 'remote', label: 'bench PC' });
    await expect(device.relays.read()).rejects.toMatchObject({ code: 'ACCESS_REVOKED' });
  });
});

describe('operations for a unit run as its own process', () => {
  test('faults by name (a path pattern too), unplugging, another session holder', async () => {
    const ops = jigOperations(jig, unit.state);
    ops.fault?.({ name: 'deviceNotOpen', args: ['GET', '^/relays'], pattern: true });
    await expect(device.relays.read()).rejects.toMatchObject({ code: 'DEVICE_NOT_OPEN' });
    await expect(device.relays.relay(2).read()).rejects.toMatchObject({
      code: 'DEVICE_NOT_OPEN',
    });
    expect(() => ops.fault?.({ name: 'constructor', args: [] })).toThrow('no fault constructor');

    ops.plug?.({ instrument: 'meter', present: false });
    expect(jig.plugged).toEqual({ board: true, supply: true, meter: false });
    ops.holdSession?.({ label: 'other desk' });
    expect(await device.session.state()).toMatchObject({ active: true, label: 'other desk' });
  });
});
