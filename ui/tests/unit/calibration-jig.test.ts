import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { CoreError } from '$lib/host/core-error';
import { Bk2831eMeter } from '../../routes/calibration/engine/bench/bk2831e-meter';
import { Hm310pSupply } from '../../routes/calibration/engine/bench/hm310p-supply';
import { RelayBoardClient } from '../../routes/calibration/engine/bench/relay-board';
import { CalibrationJig, type JigBoard } from '../../routes/calibration/engine/calibration-jig';
import {
  JigGuardedPsu,
  withLowOcp,
  type SupplyHandle,
} from '../../routes/calibration/engine/guarded-psu';
import { FakeCore } from '../support/fake-core';

describe('bench handles', () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore();
    for (const cmd of [
      'connect_bk2831e',
      'connect_hm310p',
      'connect_relay_board',
      'bk2831e_set_function',
      'bk2831e_voltage_dc_set_auto_range',
      'bk2831e_voltage_dc_set_nplc',
      'bk2831e_current_dc_set_auto_range',
      'bk2831e_current_dc_set_range',
      'bk2831e_current_dc_set_nplc',
      'bk2831e_display_set_enabled',
      'disconnect_bk2831e',
      'hm310p_set_voltage',
      'hm310p_set_current',
      'hm310p_set_ocp',
      'hm310p_set_ocp_enabled',
      'hm310p_set_output',
      'disconnect_hm310p',
      'relay_board_open',
      'relay_board_close',
      'relay_board_set',
      'relay_board_open_all',
      'disconnect_relay_board',
    ] as const)
      core.handle(cmd, () => null);
    core.handle('bk2831e_fetch', () => 4.2071);
    core.handle('hm310p_get_status', () => ({
      lock: false,
      beep: true,
      ovp: false,
      ocp: true,
      opp: false,
    }));
    core.install();
  });
  afterEach(() => FakeCore.uninstall());

  test('create connects on the path and answers a handle', async () => {
    expect(await Bk2831eMeter.create('/dev/ttyUSB1')).toBeInstanceOf(Bk2831eMeter);
    expect(await Hm310pSupply.create('/dev/ttyUSB0')).toBeInstanceOf(Hm310pSupply);
    expect(await RelayBoardClient.create('/dev/ttyACM0')).toBeInstanceOf(RelayBoardClient);
    expect(core.calls).toEqual([
      { cmd: 'connect_bk2831e', args: { path: '/dev/ttyUSB1' } },
      { cmd: 'connect_hm310p', args: { path: '/dev/ttyUSB0' } },
      { cmd: 'connect_relay_board', args: { path: '/dev/ttyACM0' } },
    ]);
  });

  const meter = new Bk2831eMeter();
  const supply = new Hm310pSupply();
  const board = new RelayBoardClient();
  test.each([
    [
      'meter function',
      () => meter.set_function('CURR:DC'),
      'bk2831e_set_function',
      { function: 'CURR:DC' },
    ],
    ['meter fetch', () => meter.fetch(), 'bk2831e_fetch', {}, 4.2071],
    [
      'voltage auto range',
      () => meter.voltage_dc.set_auto_range(true),
      'bk2831e_voltage_dc_set_auto_range',
      { enabled: true },
    ],
    [
      'voltage NPLC keyword',
      () => meter.voltage_dc.set_nplc('DEFault'),
      'bk2831e_voltage_dc_set_nplc',
      { value: 'DEFault' },
    ],
    [
      'voltage NPLC number as text',
      () => meter.voltage_dc.set_nplc(10),
      'bk2831e_voltage_dc_set_nplc',
      { value: '10' },
    ],
    [
      'current auto range',
      () => meter.current_dc.set_auto_range(false),
      'bk2831e_current_dc_set_auto_range',
      { enabled: false },
    ],
    [
      'current range',
      () => meter.current_dc.set_range(0.2),
      'bk2831e_current_dc_set_range',
      { range: 0.2 },
    ],
    [
      'current NPLC',
      () => meter.current_dc.set_nplc(0.5),
      'bk2831e_current_dc_set_nplc',
      { value: '0.5' },
    ],
    [
      'display',
      () => meter.display.set_enabled(false),
      'bk2831e_display_set_enabled',
      { enabled: false },
    ],
    ['meter disconnect', () => meter.disconnect(), 'disconnect_bk2831e', {}],
    ['supply voltage', () => supply.setVoltage(12.5), 'hm310p_set_voltage', { volts: 12.5 }],
    ['supply current', () => supply.setCurrent(1.5), 'hm310p_set_current', { amps: 1.5 }],
    ['supply OCP', () => supply.setOcp(0.1), 'hm310p_set_ocp', { amps: 0.1 }],
    [
      'supply OCP switch',
      () => supply.setOcpEnabled(true),
      'hm310p_set_ocp_enabled',
      { enabled: true },
    ],
    ['supply output', () => supply.setOutput(false), 'hm310p_set_output', { on: false }],
    [
      'supply status',
      () => supply.getStatus(),
      'hm310p_get_status',
      {},
      { lock: false, beep: true, ovp: false, ocp: true, opp: false },
    ],
    ['supply disconnect', () => supply.disconnect(), 'disconnect_hm310p', {}],
    ['relay open', () => board.open(48), 'relay_board_open', { relay: 48 }],
    ['relay close', () => board.close(0), 'relay_board_close', { relay: 0 }],
    ['relay set', () => board.set(49, true), 'relay_board_set', { relay: 49, closed: true }],
    ['all relays open', () => board.openAll(), 'relay_board_open_all', {}],
    ['board disconnect', () => board.disconnect(), 'disconnect_relay_board', {}],
  ])('%s is one command', async (_what, operation, cmd, args, result?: unknown) => {
    expect(await operation()).toEqual(result);
    expect(core.calls).toEqual([{ cmd, args }]);
  });

  test("a failed command fails the operation with the core's text", async () => {
    core.handle('relay_board_close', () => {
      throw 'relay board close 7: relay board read timed out after 200ms';
    });
    core.handle('connect_hm310p', () => {
      throw 'connect HM310P: no response';
    });
    await expect(board.close(7)).rejects.toEqual(
      new CoreError('relay board close 7: relay board read timed out after 200ms'),
    );
    await expect(Hm310pSupply.create('/dev/ttyUSB3')).rejects.toThrow(
      'connect HM310P: no response',
    );
  });
});

/** A relay board that records its actions and fails the ones a test names. */
function recordingBoard(fails: (action: string) => boolean = () => false, actions: string[] = []) {
  const act = async (action: string) => {
    actions.push(action);
    if (fails(action)) throw new Error(`${action} failed`);
  };
  const board: JigBoard & { actions: string[] } = {
    actions,
    open: (n) => act(`open ${n}`),
    close: (n) => act(`close ${n}`),
    set: (n, closed) => act(`set ${n} ${closed}`),
    openAll: () => act('openAll'),
  };
  return board;
}

describe('jig routing', () => {
  test.each<[string, (jig: CalibrationJig) => Promise<void>, string[]]>([
    ['DAC 5 to the voltmeter', (jig) => jig.routeDacToVoltmeter(5), ['close 10', 'close 48']],
    ['DAC 20 released', (jig) => jig.disconnectDac(20), ['open 48', 'open 9']],
    [
      'supply to channel 31',
      (jig) => jig.routePsuToChannelWithVoltmeter(31),
      ['close 31', 'close 48'],
    ],
    ['channel 16 released', (jig) => jig.disconnectChannel(16), ['open 48', 'open 1']],
    ['supply positive on', (jig) => jig.setPsuPositiveConnected(true), ['set 49 true']],
    ['supply positive off', (jig) => jig.setPsuPositiveConnected(false), ['set 49 false']],
    ['DUT power to the voltmeter', (jig) => jig.routeDutPwrToVoltmeter(), ['open 48', 'open 45']],
    [
      'DUT power to current, high, loaded',
      (jig) => jig.routeDutPwrToCurrent('high', true),
      ['close 43', 'set 44 true', 'set 45 true'],
    ],
    [
      'DUT power to current, low, unloaded',
      (jig) => jig.routeDutPwrToCurrent('low', false),
      ['close 43', 'set 44 false', 'set 45 false'],
    ],
    [
      'dry contact 7 to current',
      (jig) => jig.routeDryContactToCurrent(7),
      ['close 39', 'close 40'],
    ],
    ['dry contact 0 released', (jig) => jig.disconnectDryContact(0), ['open 40', 'open 32']],
    ['load on', (jig) => jig.setLoad(true), ['set 45 true']],
    ['low calibre', (jig) => jig.setCurrentCalibre('low'), ['set 44 false']],
    ['polarity reversed', (jig) => jig.setPolarity(true), ['set 46 true', 'set 47 true']],
    ['safe reset', (jig) => jig.safeReset(), ['openAll']],
  ])('%s', async (_what, route, actions) => {
    const board = recordingBoard();
    await route(new CalibrationJig(board));
    expect(board.actions).toEqual(actions);
  });

  test('a channel the jig has no relay for is refused before any relay moves', async () => {
    const board = recordingBoard();
    await expect(new CalibrationJig(board).routeDacToVoltmeter(32)).rejects.toThrow(
      'Unknown relay: DA32',
    );
    await expect(new CalibrationJig(board).routeDryContactToCurrent(8)).rejects.toThrow(
      'Unknown relay: C8',
    );
    expect(board.actions).toEqual([]);
  });

  test('a failed relay stops the route at once', async () => {
    const board = recordingBoard((a) => a === 'close 43');
    await expect(new CalibrationJig(board).routeDutPwrToCurrent('high', true)).rejects.toThrow(
      'close 43 failed',
    );
    expect(board.actions).toEqual(['close 43']);
  });

  test.each([
    ['the first polarity relay', 'set 46 true', ['set 46 true']],
    ['the second polarity relay', 'set 47 true', ['set 46 true', 'set 47 true']],
  ])(
    'reversing the polarity when %s fails leaves the jig saying inverted',
    async (_what, failing, actions) => {
      const board = recordingBoard((a) => a === failing);
      const jig = new CalibrationJig(board);
      await expect(jig.setPolarity(true)).rejects.toThrow(`${failing} failed`);
      expect(jig.isPolarityInverted()).toBe(true);
      expect(board.actions).toEqual(actions);
    },
  );

  test('the polarity flag clears only once both relays are released, and on a safe reset', async () => {
    const board = recordingBoard((a) => a === 'set 47 false');
    const jig = new CalibrationJig(board);
    await jig.setPolarity(true);
    await expect(jig.setPolarity(false)).rejects.toThrow();
    expect(jig.isPolarityInverted()).toBe(true);
    await jig.safeReset();
    expect(jig.isPolarityInverted()).toBe(false);
  });

  test('a failed safe reset keeps the polarity flag', async () => {
    const board = recordingBoard((a) => a === 'openAll');
    const jig = new CalibrationJig(board);
    await jig.setPolarity(true);
    await expect(jig.safeReset()).rejects.toThrow('openAll failed');
    expect(jig.isPolarityInverted()).toBe(true);
  });
});

/** A supply that records its actions into a shared log and fails the ones a test names. */
function recordingSupply(
  log: string[],
  fails: (action: string) => boolean = () => false,
): SupplyHandle {
  const act = async (action: string) => {
    log.push(action);
    if (fails(action)) throw new Error(`${action} failed`);
  };
  return {
    setVoltage: (v) => act(`voltage ${v}`),
    setCurrent: (a) => act(`current ${a}`),
    setOcp: (a) => act(`ocp ${a}`),
    setOcpEnabled: (on) => act(`ocp enabled ${on}`),
    setOutput: (on) => act(`output ${on}`),
    getStatus: async () => {
      log.push('status');
      return { lock: false, beep: false, ovp: false, ocp: true, opp: false };
    },
    disconnect: () => act('disconnect'),
  };
}

function guardedBench(fails: (action: string) => boolean = () => false) {
  const log: string[] = [];
  const board = recordingBoard(fails, log);
  const psu = new JigGuardedPsu(recordingSupply(log, fails), new CalibrationJig(board));
  return { log, psu };
}

describe('guarded supply', () => {
  test.each<[string, string[], boolean, string[], string | undefined]>([
    ['switching on closes relay 49 first', [], true, ['set 49 true', 'output true'], undefined],
    ['switching off opens relay 49 after', [], false, ['output false', 'set 49 false'], undefined],
    [
      'a refused switch-on opens relay 49 again',
      ['output true'],
      true,
      ['set 49 true', 'output true', 'set 49 false'],
      'output true failed',
    ],
    [
      'relay 49 failing to close leaves the output off',
      ['set 49 true'],
      true,
      ['set 49 true'],
      'set 49 true failed',
    ],
    [
      'a refused switch-on whose relay also fails raises the supply failure',
      ['output true', 'set 49 false'],
      true,
      ['set 49 true', 'output true', 'set 49 false'],
      'output true failed',
    ],
    [
      'a refused switch-off still opens relay 49',
      ['output false'],
      false,
      ['output false', 'set 49 false'],
      'output false failed',
    ],
    [
      'relay 49 failing to open alone raises its failure',
      ['set 49 false'],
      false,
      ['output false', 'set 49 false'],
      'set 49 false failed',
    ],
  ])('%s', async (_what, failing, on, actions, failure) => {
    const { log, psu } = guardedBench((a) => failing.includes(a));
    const outcome = psu.setOutput(on);
    if (failure) await expect(outcome).rejects.toThrow(new Error(failure));
    else await outcome;
    expect(log).toEqual(actions);
  });

  test('supply and relay 49 both failing to switch off raise one error holding both', async () => {
    const { psu } = guardedBench((a) => a === 'output false' || a === 'set 49 false');
    const error = await psu.setOutput(false).then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(AggregateError);
    expect((error as AggregateError).message).toBe(
      'Failed to disable HM310P output and open relay 49',
    );
    expect((error as AggregateError).errors.map((e: Error) => e.message)).toEqual([
      'output false failed',
      'set 49 false failed',
    ]);
  });

  test('the other operations reach the supply unchanged, the jig untouched', async () => {
    const { log, psu } = guardedBench();
    await psu.setVoltage(3.3);
    await psu.setCurrent(1.5);
    await psu.setOcp(2);
    await psu.setOcpEnabled(true);
    expect((await psu.getStatus()).ocp).toBe(true);
    await psu.disconnect();
    expect(log).toEqual([
      'voltage 3.3',
      'current 1.5',
      'ocp 2',
      'ocp enabled true',
      'status',
      'disconnect',
    ]);
  });
});

describe('lowered over-current protection', () => {
  test('the step runs at 0.1 A and its result is answered after 2 A is restored', async () => {
    const log: string[] = [];
    const psu = recordingSupply(log);
    const result = await withLowOcp(psu, async () => {
      log.push('step');
      return 'swept';
    });
    expect(result).toBe('swept');
    expect(log).toEqual(['ocp 0.1', 'step', 'ocp 2']);
  });

  test('2 A is restored also when the step fails, and the step failure stands', async () => {
    const log: string[] = [];
    const failure = withLowOcp(recordingSupply(log), async () => {
      throw new Error('OCP tripped');
    });
    await expect(failure).rejects.toThrow('OCP tripped');
    expect(log).toEqual(['ocp 0.1', 'ocp 2']);
  });

  test('a failed restore replaces the outcome', async () => {
    const log: string[] = [];
    const psu = recordingSupply(log, (a) => a === 'ocp 2');
    await expect(withLowOcp(psu, async () => 'swept')).rejects.toThrow('ocp 2 failed');
    await expect(
      withLowOcp(psu, async () => {
        throw new Error('step failed');
      }),
    ).rejects.toThrow('ocp 2 failed');
  });

  test('the step does not run when the protection cannot be lowered', async () => {
    const log: string[] = [];
    const psu = recordingSupply(log, (a) => a === 'ocp 0.1');
    await expect(withLowOcp(psu, async () => log.push('step'))).rejects.toThrow('ocp 0.1 failed');
    expect(log).toEqual(['ocp 0.1']);
  });
});
