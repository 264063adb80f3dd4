import { getLogger } from '@logtape/logtape';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { Bk2831eMeter } from '../../routes/calibration/engine/bench/bk2831e-meter';
import { Hm310pSupply } from '../../routes/calibration/engine/bench/hm310p-supply';
import { RelayBoardClient } from '../../routes/calibration/engine/bench/relay-board';
import { CalibrationJig } from '../../routes/calibration/engine/calibration-jig';
import { cleanupInstruments, type CleanupUnit } from '../../routes/calibration/engine/cleanup';
import { connectInstruments, probePorts } from '../../routes/calibration/engine/detection';
import { InstrumentError } from '../../routes/calibration/engine/errors';
import { JigGuardedPsu } from '../../routes/calibration/engine/guarded-psu';
import type { LogLevel, PhaseReporter } from '../../routes/calibration/engine/reporter';
import {
  configureRunLogging,
  recordText,
  teardownRunLogging,
} from '../../routes/calibration/engine/run-logging';
import { FakeCore } from '../support/fake-core';

/** A reporter keeping its messages and log lines. */
function recordingReporter(): PhaseReporter & { messages: string[]; logs: [LogLevel, string][] } {
  const messages: string[] = [];
  const logs: [LogLevel, string][] = [];
  return {
    messages,
    logs,
    start: () => {},
    advance: () => {},
    stop: () => {},
    message: (text) => void messages.push(text),
    log: (level, text) => void logs.push([level, text]),
  };
}

type Kind = 'board' | 'supply' | 'meter';
const CONNECTS: Record<Kind, 'connect_relay_board' | 'connect_hm310p' | 'connect_bk2831e'> = {
  board: 'connect_relay_board',
  supply: 'connect_hm310p',
  meter: 'connect_bk2831e',
};

/**
 * A core whose serial ports hold the given instruments: a connect succeeds only on the port
 * holding its kind, as the core keeps an instrument only once it identified itself.
 */
function benchCore(ports: Record<string, Kind | 'nothing'>, failing: string[] = []) {
  const core = new FakeCore();
  core.handle('list_serial_ports', ({ prefix }) =>
    Object.keys(ports)
      .filter((p) => p.startsWith(prefix as string))
      .sort(),
  );
  for (const [kind, cmd] of Object.entries(CONNECTS)) {
    core.handle(cmd, ({ path }) => {
      if (ports[path as string] !== kind) throw `${cmd}: no answer on ${path as string}`;
    });
  }
  for (const cmd of [
    'disconnect_relay_board',
    'disconnect_hm310p',
    'disconnect_bk2831e',
    'relay_board_open_all',
    'relay_board_set',
    'hm310p_set_output',
    'bk2831e_display_set_enabled',
  ] as const) {
    core.handle(cmd, () => {
      if (failing.includes(cmd)) throw `${cmd} refused`;
    });
  }
  core.install();
  return core;
}

/** The commands sent, with the path of those that have one. */
const sent = (core: FakeCore) =>
  core.calls.map(({ cmd, args }) =>
    'path' in args
      ? `${cmd} ${args.path as string}`
      : 'prefix' in args
        ? `${cmd} ${args.prefix as string}`
        : cmd,
  );

afterEach(() => FakeCore.uninstall());

describe('probing ports', () => {
  test('the first port that connects wins and later ones are not tried', async () => {
    const tried: string[] = [];
    const found = await probePorts(
      ['/dev/ttyUSB0', '/dev/ttyUSB1', '/dev/ttyUSB2'],
      async (port) => {
        tried.push(port);
        if (port === '/dev/ttyUSB0') throw new Error('not this one');
        return `device on ${port}`;
      },
    );
    expect(found).toEqual({ device: 'device on /dev/ttyUSB1', portPath: '/dev/ttyUSB1' });
    expect(tried).toEqual(['/dev/ttyUSB0', '/dev/ttyUSB1']);
  });

  test.each([
    [['/dev/ttyUSB0', '/dev/ttyUSB1'], 'No device responded. Scanned: /dev/ttyUSB0, /dev/ttyUSB1'],
    [[], 'No device responded. Scanned: '],
  ])('every port failing over %j is refused with the ports scanned', async (ports, text) => {
    await expect(probePorts(ports, () => Promise.reject(new Error('x')))).rejects.toThrow(
      new Error(text),
    );
  });
});

describe('finding the instruments', () => {
  test('board, supply and meter each on their port, the meter from a second listing without the supply', async () => {
    const core = benchCore({
      '/dev/ttyACM0': 'board',
      '/dev/ttyUSB0': 'supply',
      '/dev/ttyUSB1': 'meter',
      '/dev/ttyS0': 'nothing',
    });
    const reporter = recordingReporter();
    const unit = { name: 'unit view' };
    const found = await connectInstruments(unit, reporter);
    expect(found.kx4800).toBe(unit);
    expect(found.board).toBeInstanceOf(RelayBoardClient);
    expect(found.psu).toBeInstanceOf(Hm310pSupply);
    expect(found.dmm).toBeInstanceOf(Bk2831eMeter);
    expect(sent(core)).toEqual([
      'list_serial_ports /dev/ttyACM',
      'connect_relay_board /dev/ttyACM0',
      'list_serial_ports /dev/ttyUSB',
      'connect_hm310p /dev/ttyUSB0',
      'list_serial_ports /dev/ttyUSB',
      'connect_bk2831e /dev/ttyUSB1',
    ]);
    expect(reporter.messages).toEqual([
      'Detecting relay board...',
      'Detecting HM310P power supply...',
      'Detecting BK Precision 2831E multimeter...',
    ]);
    expect(reporter.logs).toEqual([
      ['info', 'Detecting relay board...'],
      ['info', 'Relay board connected'],
      ['info', 'Detecting HM310P power supply...'],
      ['info', 'HM310P power supply connected'],
      ['info', 'Detecting BK Precision 2831E multimeter...'],
      ['info', 'BK2831E multimeter connected'],
      ['info', 'All instruments connected'],
    ]);
  });

  test('ports are tried in sorted order; a meter before the supply is passed over for the supply', async () => {
    const core = benchCore({
      '/dev/ttyACM1': 'board',
      '/dev/ttyACM0': 'nothing',
      '/dev/ttyUSB1': 'supply',
      '/dev/ttyUSB0': 'meter',
    });
    await connectInstruments({}, recordingReporter());
    expect(sent(core).filter((c) => c.startsWith('connect'))).toEqual([
      'connect_relay_board /dev/ttyACM0',
      'connect_relay_board /dev/ttyACM1',
      'connect_hm310p /dev/ttyUSB0',
      'connect_hm310p /dev/ttyUSB1',
      'connect_bk2831e /dev/ttyUSB0',
    ]);
  });

  test('the meter is looked for in a listing taken after the supply connected', async () => {
    const ports: Record<string, Kind | 'nothing'> = {
      '/dev/ttyACM0': 'board',
      '/dev/ttyUSB0': 'supply',
    };
    const core = benchCore(ports);
    // The meter's port appears only once the supply has connected.
    core.handle('connect_hm310p', ({ path }) => {
      if (path !== '/dev/ttyUSB0') throw 'connect HM310P: no answer';
      ports['/dev/ttyUSB3'] = 'meter';
    });
    await connectInstruments({}, recordingReporter());
    expect(sent(core).slice(-2)).toEqual([
      'list_serial_ports /dev/ttyUSB',
      'connect_bk2831e /dev/ttyUSB3',
    ]);
  });

  test('no relay board port: nothing else is tried', async () => {
    const core = benchCore({ '/dev/ttyUSB0': 'supply', '/dev/ttyUSB1': 'meter' });
    const reporter = recordingReporter();
    await expect(connectInstruments({}, reporter)).rejects.toThrow(
      new Error('No device responded. Scanned: '),
    );
    expect(reporter.logs).toEqual([
      ['info', 'Detecting relay board...'],
      ['error', 'Relay board not found'],
    ]);
    expect(sent(core)).toEqual(['list_serial_ports /dev/ttyACM']);
  });

  test("a failing port listing fails with the core's text", async () => {
    const core = benchCore({});
    core.handle('list_serial_ports', () => {
      throw 'list serial ports: permission denied';
    });
    const reporter = recordingReporter();
    await expect(connectInstruments({}, reporter)).rejects.toThrow(
      'list serial ports: permission denied',
    );
    expect(reporter.logs.at(-1)).toEqual(['error', 'Relay board not found']);
  });

  test.each<
    [string, Record<string, Kind | 'nothing'>, string[], string, string[], [LogLevel, string][]]
  >([
    [
      'no supply: the board is disconnected again',
      { '/dev/ttyACM0': 'board', '/dev/ttyUSB0': 'meter' },
      [],
      'No device responded. Scanned: /dev/ttyUSB0',
      ['disconnect_relay_board'],
      [
        ['error', 'HM310P power supply not found'],
        ['warn', 'Disconnecting relay board after HM310P probe failure'],
      ],
    ],
    [
      'no supply, and the board will not disconnect',
      { '/dev/ttyACM0': 'board' },
      ['disconnect_relay_board'],
      'No device responded. Scanned: ',
      ['disconnect_relay_board'],
      [
        ['error', 'HM310P power supply not found'],
        ['warn', 'Disconnecting relay board after HM310P probe failure'],
        ['warn', 'Failed to disconnect relay board during HM310P probe cleanup'],
      ],
    ],
    [
      'no meter: board, then supply disconnected again',
      { '/dev/ttyACM0': 'board', '/dev/ttyUSB0': 'nothing', '/dev/ttyUSB1': 'supply' },
      [],
      'No device responded. Scanned: /dev/ttyUSB0',
      ['disconnect_relay_board', 'disconnect_hm310p'],
      [
        ['error', 'BK2831E multimeter not found'],
        ['warn', 'Disconnecting relay board and PSU after BK2831E probe failure'],
      ],
    ],
    [
      'no meter, and neither will disconnect: both still tried',
      { '/dev/ttyACM0': 'board', '/dev/ttyUSB0': 'supply' },
      ['disconnect_relay_board', 'disconnect_hm310p'],
      'No device responded. Scanned: ',
      ['disconnect_relay_board', 'disconnect_hm310p'],
      [
        ['error', 'BK2831E multimeter not found'],
        ['warn', 'Disconnecting relay board and PSU after BK2831E probe failure'],
        ['warn', 'Failed to disconnect relay board during BK2831E probe cleanup'],
        ['warn', 'Failed to disconnect PSU during BK2831E probe cleanup'],
      ],
    ],
  ])('%s', async (_what, ports, failing, failure, disconnects, lastLogs) => {
    const core = benchCore(ports, failing);
    const reporter = recordingReporter();
    await expect(connectInstruments({}, reporter)).rejects.toThrow(new Error(failure));
    expect(core.commands().filter((c) => c.startsWith('disconnect'))).toEqual(disconnects);
    expect(core.commands().at(-1)).toBe(disconnects.at(-1));
    expect(reporter.logs.slice(-lastLogs.length)).toEqual(lastLogs);
    expect(reporter.logs.map(([, text]) => text)).not.toContain('All instruments connected');
  });
});

/** A unit view whose DUT and USB outputs record being disabled, failing those a test names. */
function cleanupUnit(actions: string[], failing: string[] = [], usbPorts = 2): CleanupUnit {
  const output = (name: string) => ({
    disable: async () => {
      actions.push(`${name} disable`);
      if (failing.includes(name)) throw new InstrumentError(`${name} did not answer`);
    },
  });
  return {
    power: {
      dut: (id) => output(`dut${id}`),
      usb: (id) => {
        if (id >= usbPorts) throw new RangeError(`usb ${id} out of range`);
        return output(`usb${id}`);
      },
    },
  };
}

describe('clean-up', () => {
  function bench(failing: string[] = []) {
    const core = benchCore({}, failing);
    const board = new RelayBoardClient();
    const psu = new JigGuardedPsu(new Hm310pSupply(), new CalibrationJig(board));
    return { core, board, psu, dmm: new Bk2831eMeter() };
  }

  test('all nine steps in order, nothing logged when each succeeds', async () => {
    const { core, board, psu, dmm } = bench();
    const actions: string[] = [];
    const reporter = recordingReporter();
    await cleanupInstruments(psu, cleanupUnit(actions), board, dmm, reporter);
    expect(core.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['hm310p_set_output', { on: false }],
      ['relay_board_set', { relay: 49, closed: false }],
      ['relay_board_open_all', {}],
      ['bk2831e_display_set_enabled', { enabled: true }],
      ['disconnect_bk2831e', {}],
      ['disconnect_hm310p', {}],
      ['disconnect_relay_board', {}],
    ]);
    expect(actions).toEqual(['dut0 disable', 'usb0 disable', 'usb1 disable']);
    expect(reporter.logs).toEqual([]);
  });

  test('an unplugged meter: relays still opened, supply and board still disconnected', async () => {
    const { core, board, psu, dmm } = bench(['bk2831e_display_set_enabled', 'disconnect_bk2831e']);
    const reporter = recordingReporter();
    await cleanupInstruments(psu, cleanupUnit([]), board, dmm, reporter);
    expect(core.commands()).toEqual(
      expect.arrayContaining([
        'relay_board_open_all',
        'disconnect_hm310p',
        'disconnect_relay_board',
      ]),
    );
    expect(core.commands().slice(-2)).toEqual(['disconnect_hm310p', 'disconnect_relay_board']);
    expect(reporter.logs).toEqual([
      ['warn', 'Failed to re-enable DMM display: bk2831e_display_set_enabled refused'],
      ['warn', 'Failed to disconnect DMM: disconnect_bk2831e refused'],
    ]);
  });

  test('after a failed phase each failing step names the first error', async () => {
    const { board, psu, dmm } = bench([
      'hm310p_set_output',
      'relay_board_set',
      'relay_board_open_all',
    ]);
    const actions: string[] = [];
    const reporter = recordingReporter();
    const phaseFailure = new InstrumentError(
      'Gross error: expected ~3.000V, measured 0.000V (error=3.000V, limit=1V)',
    );
    await cleanupInstruments(
      psu,
      cleanupUnit(actions, ['dut0'], 1),
      board,
      dmm,
      reporter,
      phaseFailure,
    );
    const after = `Cleanup after ${phaseFailure.message} also failed to `;
    expect(reporter.logs).toEqual([
      ['warn', `${after}disable PSU output: Failed to disable HM310P output and open relay 49`],
      ['warn', `${after}disable DUT PSU: dut0 did not answer`],
      ['warn', `${after}disable USB1: usb 1 out of range`],
      ['warn', `${after}open all relays: relay_board_open_all refused`],
    ]);
    expect(actions).toEqual(['dut0 disable', 'usb0 disable']);
  });

  test('a first error that is not an error object is named by its text', async () => {
    const { board, psu, dmm } = bench(['disconnect_relay_board']);
    const reporter = recordingReporter();
    await cleanupInstruments(psu, cleanupUnit([]), board, dmm, reporter, 'connect lost');
    expect(reporter.logs).toEqual([
      [
        'warn',
        'Cleanup after connect lost also failed to disconnect relay board: disconnect_relay_board refused',
      ],
    ]);
  });
});

describe('run logging', () => {
  const record = (message: unknown[], properties: Record<string, unknown> = {}) => ({
    category: ['morvanta', 'scpi'],
    level: 'warning' as const,
    message,
    rawMessage: '',
    timestamp: 0,
    properties,
  });

  test.each([
    ['plain text', record(['plain text']), '[morvanta.scpi] plain text'],
    [
      'embedded text and numbers',
      record(['read ', 'VOLT', ' at ', 12.5, ' V']),
      '[morvanta.scpi] read VOLT at 12.5 V',
    ],
    [
      'an embedded object as JSON',
      record(['frame ', { id: 1, fn: 3 }, '']),
      '[morvanta.scpi] frame {"id":1,"fn":3}',
    ],
    [
      'null and lists as JSON',
      record(['no ', null, ' and ', [1, 2], '']),
      '[morvanta.scpi] no null and [1,2]',
    ],
    [
      'properties after a blank',
      record(['retry'], { attempt: 2, port: '/dev/ttyUSB0' }),
      '[morvanta.scpi] retry {"attempt":2,"port":"/dev/ttyUSB0"}',
    ],
    ['a value without JSON form as text', record(['big ', 10n, '']), '[morvanta.scpi] big 10'],
  ])('a record as one log line: %s', (_what, r, text) => {
    expect(recordText(r)).toBe(text);
  });

  let forwarded: { level: string; message: string }[];
  beforeEach(async () => {
    forwarded = [];
    const core = new FakeCore();
    core.handle('host:log.forward', (args) => void forwarded.push(args as (typeof forwarded)[0]));
    core.install();
    // Configured twice, as two runs would: the second replaces the first.
    await configureRunLogging();
    await configureRunLogging();
  });
  afterEach(async () => {
    await teardownRunLogging();
  });

  test('levels map onto the core log; the program category from info, the drivers from warning, each once', async () => {
    const run = getLogger(['morvanta', 'run']);
    run.trace('t');
    run.debug('d');
    run.info('i {n}', { n: 1 });
    run.warn('w');
    run.error('e');
    run.fatal('f');
    for (const category of [
      ['morvanta', 'scpi'],
      ['morvanta', 'modbus', 'rtu'],
      ['morvanta', 'serial', 'host-bridge'],
    ]) {
      getLogger(category).info('chatter');
      getLogger(category).warn('slow line');
    }
    getLogger(['elsewhere']).error('not ours');
    await expect.poll(() => forwarded.length).toBe(7);
    expect(forwarded).toEqual([
      { level: 'info', message: '[morvanta.run] i 1 {"n":1}' },
      { level: 'warn', message: '[morvanta.run] w' },
      { level: 'error', message: '[morvanta.run] e' },
      { level: 'error', message: '[morvanta.run] f' },
      { level: 'warn', message: '[morvanta.scpi] slow line' },
      { level: 'warn', message: '[morvanta.modbus.rtu] slow line' },
      { level: 'warn', message: '[morvanta.serial.host-bridge] slow line' },
    ]);
  });

  test('a core that cannot take the line does not fail the logger', async () => {
    FakeCore.uninstall();
    const core = new FakeCore();
    core.handle('host:log.forward', () => {
      throw 'log forwarding closed';
    });
    core.install();
    expect(() => getLogger(['morvanta']).error('x')).not.toThrow();
  });
});
