import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { call } from '../../lib/host/commands';
import { invoke } from '../../lib/host/invoke';
import { FakeCore } from '../support/fake-core';
import {
  createInstrumentCommands,
  createJig,
  forwardInstrumentCommands,
  startJigUnit,
  type JigModel,
} from '../../../tests/sim-jig/index.js';

// The core's instrument commands as the simulated jig answers them, through the page's
// typed `call` on the fake core.

let jig: JigModel;

beforeEach(() => {
  jig = createJig();
  createInstrumentCommands(jig).install(new FakeCore()).install();
});
afterEach(() => FakeCore.uninstall());

const connectAll = async () => {
  await call('connect_relay_board', { path: '/dev/ttyACM0' });
  await call('connect_hm310p', { path: '/dev/ttyUSB0' });
  await call('connect_bk2831e', { path: '/dev/ttyUSB1' });
};

describe('ports and connects', () => {
  test('lists the present ports by prefix, sorted; an unplugged instrument is gone', async () => {
    jig.ports.empty.push('/dev/ttyUSB2', '/dev/ttyS0');
    expect(await call('list_serial_ports', { prefix: '/dev/ttyUSB' })).toEqual([
      '/dev/ttyUSB0',
      '/dev/ttyUSB1',
      '/dev/ttyUSB2',
    ]);
    jig.plugged.board = false;
    expect(await call('list_serial_ports', { prefix: '/dev/ttyACM' })).toEqual([]);
    expect(await call('list_serial_ports', { prefix: '' })).toEqual([
      '/dev/ttyS0',
      '/dev/ttyUSB0',
      '/dev/ttyUSB1',
      '/dev/ttyUSB2',
    ]);
  });

  test.each([
    ['connect_relay_board', '/dev/ttyACM0', null],
    ['connect_hm310p', '/dev/ttyUSB0', null],
    ['connect_bk2831e', '/dev/ttyUSB1', null],
    [
      'connect_bk2831e',
      '/dev/ttyUSB0',
      'connect BK2831E: SCPI timeout waiting for *IDN? after 2s; buffer: ""',
    ],
    ['connect_hm310p', '/dev/ttyUSB1', 'connect HM310P: response timeout (1s): no data received'],
    [
      'connect_relay_board',
      '/dev/ttyUSB1',
      'connect relay board: timeout after 200ms while waiting for response to "id"; partial buffer: ""',
    ],
    [
      'connect_hm310p',
      '/dev/ttyUSB7',
      'connect HM310P: open serial port: No such file or directory',
    ],
    [
      'connect_bk2831e',
      '/dev/ttyUSB7',
      'connect BK2831E: serial IO error: No such file or directory',
    ],
  ] as const)('%s on %s', async (command, path, error) => {
    const attempt = call(command, { path });
    if (error === null) await expect(attempt).resolves.toBeNull();
    else await expect(attempt).rejects.toThrow(error);
  });

  test('a failed connect empties the slot it had filled', async () => {
    await call('connect_hm310p', { path: '/dev/ttyUSB0' });
    await call('hm310p_set_output', { on: false });
    await expect(call('connect_hm310p', { path: '/dev/ttyUSB1' })).rejects.toThrow();
    await expect(call('hm310p_set_output', { on: false })).rejects.toThrow(
      'HM310P is not connected',
    );
  });

  test('an instrument missing from the start cannot connect', async () => {
    jig.plugged.meter = false;
    await expect(call('connect_bk2831e', { path: '/dev/ttyUSB1' })).rejects.toThrow(
      'connect BK2831E: serial IO error: No such file or directory',
    );
  });
});

describe('operations', () => {
  test('drive the model: routing, supply and meter as the calibration uses them', async () => {
    await connectAll();
    jig.unit.configurePin(3, { mode: 'analog', direction: 'output', value: 7 });
    await call('relay_board_close', { relay: 6 });
    await call('relay_board_set', { relay: 48, closed: true });
    await call('bk2831e_set_function', { function: 'VOLT:DC' });
    expect(await call('bk2831e_fetch')).toBeCloseTo(jig.unit.dacOutput(3), 3);
    expect(jig.board.closedRelays()).toEqual([6, 48]);
    await call('relay_board_open_all');
    expect(jig.board.closedRelays()).toEqual([]);

    await call('hm310p_set_ocp', { amps: 0.1 });
    await call('hm310p_set_ocp_enabled', { enabled: true });
    await call('hm310p_set_voltage', { volts: 3 });
    await call('hm310p_set_output', { on: true });
    expect(jig.supply.state()).toMatchObject({ output: true, setVolts: 3, ocpAmps: 0.1 });
    expect(JSON.stringify(await call('hm310p_get_status'))).toBe(
      '{"lock":false,"beep":false,"ovp":false,"ocp":false,"opp":false}',
    );

    await call('bk2831e_current_dc_set_range', { range: 0.2 });
    await call('bk2831e_voltage_dc_set_nplc', { value: 'DEFault' });
    await call('bk2831e_display_set_enabled', { enabled: false });
    expect(jig.meter.settings['CURR:DC']).toMatchObject({ range: 0.2, autoRange: false });
    expect(jig.meter.settings['VOLT:DC']?.nplc).toBe('DEFault');
    expect(jig.meter.displayEnabled).toBe(false);
  });

  test.each([
    ['bk2831e_fetch', {}, 'BK2831E is not connected'],
    ['hm310p_get_status', {}, 'HM310P is not connected'],
    ['relay_board_open', { relay: 3 }, 'relay board is not connected'],
    ['bk2831e_set_function', { function: 'VOLTS' }, 'invalid BK2831E function: VOLTS'],
    ['bk2831e_current_dc_set_nplc', { value: 'fast' }, 'invalid NPLC value: fast'],
    [
      'relay_board_open',
      { relay: 256 },
      'command relay_board_open: argument "relay" must be an unsigned 8-bit integer, got 256',
    ],
    ['hm310p_set_voltage', {}, 'command hm310p_set_voltage: missing required argument "volts"'],
  ] as const)('on empty slots %s answers its fixed text', async (command, args, error) => {
    await expect(invoke(command, args)).rejects.toThrow(error);
  });

  test.each([
    ['relay_board_open', { relay: 50 }, 'relay board open 50: relay index must be 0-49, got 50'],
    [
      'hm310p_set_voltage',
      { volts: 40 },
      'HM310P set voltage: voltage must be between 0.000 and 30.000, got 40.000',
    ],
  ] as const)(
    'the drivers own range checks come with the prefix: %s',
    async (command, args, error) => {
      await connectAll();
      await expect(invoke(command, args)).rejects.toThrow(error);
    },
  );

  test.each([
    [
      'meter',
      'bk2831e_fetch',
      {},
      'BK2831E fetch: SCPI timeout waiting for :FETC? after 2s; buffer: ""',
    ],
    [
      'supply',
      'hm310p_set_output',
      { on: false },
      'HM310P set output: response timeout (1s): no data received',
    ],
    [
      'board',
      'relay_board_set',
      { relay: 49, closed: false },
      'relay board set 49: timeout after 200ms while waiting for response to "r49 0"; partial buffer: ""',
    ],
  ] as const)(
    'the %s unplugged mid-run times out, stays in its slot',
    async (kind, command, args, error) => {
      await connectAll();
      jig.plugged[kind] = false;
      await expect(invoke(command, args)).rejects.toThrow(error);
      jig.plugged[kind] = true;
      await expect(invoke(command, args)).resolves.not.toBeUndefined();
    },
  );

  test('an injected command failure: its prefix, for the matching calls only, used up', async () => {
    await connectAll();
    jig.faults.failInstrumentCommand('relay_board_set', {
      message: 'unexpected response to "r47 1": ERR',
      when: (args) => args.relay === 47,
    });
    jig.faults.failInstrumentCommand('list_serial_ports', { message: 'Permission denied' });
    await call('relay_board_set', { relay: 46, closed: true });
    await expect(call('relay_board_set', { relay: 47, closed: true })).rejects.toThrow(
      'relay board set 47: unexpected response to "r47 1": ERR',
    );
    expect(jig.board.closedRelays()).toEqual([46]);
    await call('relay_board_set', { relay: 47, closed: true });
    expect(jig.board.closedRelays()).toEqual([46, 47]);
    await expect(call('list_serial_ports', { prefix: '' })).rejects.toThrow(
      'list serial ports: Permission denied',
    );

    jig.faults.failInstrumentCommand('disconnect_hm310p');
    jig.faults.failInstrumentCommand('connect_bk2831e', { message: 'busy' });
    await call('disconnect_hm310p');
    await expect(call('connect_bk2831e', { path: '/dev/ttyUSB1' })).rejects.toThrow(
      'connect BK2831E: busy',
    );
    await expect(call('bk2831e_fetch')).rejects.toThrow('BK2831E is not connected');
  });

  test('disconnects never fail and empty their slot', async () => {
    await connectAll();
    await call('disconnect_bk2831e');
    await call('disconnect_bk2831e');
    await expect(call('bk2831e_fetch')).rejects.toThrow('BK2831E is not connected');
    await call('disconnect_all_instruments');
    await expect(call('relay_board_open_all')).rejects.toThrow('relay board is not connected');
  });
});

describe('through the fake unit', () => {
  test('its control endpoint answers from the same model its I/O endpoints use', async () => {
    const { unit, jig: shared } = await startJigUnit({ seed: 5 });
    try {
      const host = forwardInstrumentCommands(new FakeCore(), unit.url);
      host.install();
      await call('connect_relay_board', { path: '/dev/ttyACM0' });
      await call('connect_bk2831e', { path: '/dev/ttyUSB1' });
      await call('relay_board_close', { relay: 1 });
      await call('relay_board_close', { relay: 48 });
      const configured = await fetch(`${unit.url}/v0/gpio/16/config`, {
        method: 'PATCH',
        body: JSON.stringify({ mode: 'analog', direction: 'output', value: 9 }),
      });
      expect(configured.status).toBe(200);
      expect(await call('bk2831e_fetch')).toBeCloseTo(shared.unit.dacOutput(16), 3);
      await expect(call('connect_hm310p', { path: '/dev/ttyUSB1' })).rejects.toThrow(
        'connect HM310P: response timeout (1s): no data received',
      );
      expect(unit.requests.map((r) => r.apiPath)).toEqual(['/gpio/16/config']);
    } finally {
      await unit.close();
    }
  });
});
