import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DeviceClient } from '../../../lib/device/client';
import type { Clock } from '../../../lib/utils/clock';
import { Bk2831eMeter } from '../../../routes/calibration/engine/bench/bk2831e-meter';
import { Hm310pSupply } from '../../../routes/calibration/engine/bench/hm310p-supply';
import { RelayBoardClient } from '../../../routes/calibration/engine/bench/relay-board';
import { CalibrationJig } from '../../../routes/calibration/engine/calibration-jig';
import { InstrumentError } from '../../../routes/calibration/engine/errors';
import { JigGuardedPsu, withLowOcp } from '../../../routes/calibration/engine/guarded-psu';
import {
  calibrateAdcNegative,
  calibrateAdcPositive,
  calibrateDac,
  calibrateDutPsu,
  calibrateRelay0Forward,
  calibrateRelay0Reverse,
  testRelayContacts,
  testUsbPorts,
  type PhaseContext,
} from '../../../routes/calibration/engine/phases';
import type { LogLevel, PhaseReporter } from '../../../routes/calibration/engine/reporter';
import { withRetryOnce } from '../../../routes/calibration/engine/retry-once';
import { FakeCore } from '../../support/fake-core';
import { RecordingClock } from '../../support/recording-clock';
import {
  RELAY,
  channelRelay,
  createJig,
  startJigUnit,
  type JigModel,
} from '../../../../tests/sim-jig/index.js';
import type { FakeUnit } from '../../../../tests/fake-unit/server.js';

// The phases on the simulated jig: what they make the unit and the instruments do shows in
// the model, and the model's physics (errors, charge, trips) reach their results.

interface Logged {
  level: LogLevel;
  text: string;
}

class Reporter implements PhaseReporter {
  readonly logs: Logged[] = [];
  readonly advances: string[] = [];
  start(): void {}
  advance(_delta: number, message?: string): void {
    this.advances.push(message ?? '');
  }
  message(): void {}
  log(level: LogLevel, text: string): void {
    this.logs.push({ level, text });
  }
  stop(): void {}
}

/** Sleeps end at once; each sleep notes whether the supply output was on as it began. */
class BenchClock extends RecordingClock {
  readonly outputOnAtSleep: boolean[] = [];
  jig: JigModel | undefined;
  override sleep(ms: number, signal?: AbortSignal): Promise<void> {
    this.outputOnAtSleep.push(this.jig?.supply.state().output ?? false);
    return super.sleep(ms, signal);
  }
}

/** A whole 32-channel sweep makes thousands of unit requests; a loaded machine needs longer. */
const FULL_SWEEP_TIMEOUT_MS = 180_000;

let clock: BenchClock;
let jig: JigModel;
let unit: FakeUnit;
let instrumentCalls: { cmd: string }[];
let reporter: Reporter;
let ctx: PhaseContext;

beforeEach(async () => {
  clock = new BenchClock();
  jig = createJig({ seed: 7, clock });
  clock.jig = jig;
  const started = await startJigUnit({ jig });
  unit = started.unit;
  instrumentCalls = started.instruments.calls;
  started.instruments.install(new FakeCore()).install();
  const controller = new AbortController();
  const handle = await DeviceClient.open(unit.address, { label: 'interface calibration' });
  const board = new CalibrationJig(await RelayBoardClient.create('/dev/ttyACM0'));
  const supply = await Hm310pSupply.create('/dev/ttyUSB0');
  const psu = new JigGuardedPsu(supply, board);
  const dmm = await Bk2831eMeter.create('/dev/ttyUSB1');
  // The bench as the run prepares it.
  await psu.setCurrent(1.5);
  await psu.setOcp(2);
  await psu.setOcpEnabled(true);
  reporter = new Reporter();
  ctx = {
    unit: withRetryOnce(handle, controller.signal),
    dmm,
    psu,
    jig: board,
    reporter,
    signal: controller.signal,
    clock: clock as Clock,
  };
});
afterEach(async () => {
  FakeCore.uninstall();
  await unit.close();
});

const count = (cmd: string) => instrumentCalls.filter((call) => call.cmd === cmd).length;
const pinOutputs = () =>
  unit.requests.filter(
    (r) =>
      r.method === 'PATCH' &&
      /^\/gpio\/\d+\/config$/.test(r.apiPath) &&
      /"output"/.test(String(r.body)),
  );
const pinIsInput = (n: number) =>
  expect(jig.unit.pinConfig(n)).toEqual({ mode: 'analog', direction: 'input' });

describe('DAC calibration', () => {
  test(
    "sets 32 × 50 outputs with one meter fetch each, within the unit's small errors",
    async () => {
      const results = await calibrateDac(ctx);

      expect(pinOutputs()).toHaveLength(32 * 50);
      expect(count('bk2831e_fetch')).toBe(32 * 50);
      expect(results.map((entry) => entry.points.length)).toEqual(Array(32).fill(50));
      expect(results.flatMap((entry) => entry.points).some((point) => 'reading' in point)).toBe(
        false,
      );
      for (const entry of results) expect(entry.max_error).toBeLessThan(0.2);
      expect(results[0]!.max_error).toBeGreaterThan(0);
      expect(jig.board.closedRelays()).toEqual([]);
      for (let n = 0; n < 32; n++) pinIsInput(n);
    },
    FULL_SWEEP_TIMEOUT_MS,
  );

  test('a channel 1.5 V off ends with the gross text, its pin an input and its relays open', async () => {
    jig.faults.dacOffBy(3, 1.5);
    const failure = calibrateDac(ctx);
    await expect(failure).rejects.toThrow(InstrumentError);
    await expect(failure).rejects.toThrow(
      /^Gross error: expected ~0\.000V, measured 1\.\d{3}V \(error=1\.\d{3}V, limit=1V\)$/,
    );
    pinIsInput(3);
    expect(jig.board.isClosed(channelRelay(3))).toBe(false);
    expect(jig.board.isClosed(RELAY.VOLTMETER_SELECT)).toBe(false);
    expect(reporter.advances).toHaveLength(3);
  });
});

describe('ADC calibration', () => {
  test('an over-current trip at channel 3 point 7 of 50 is logged and raised, the output already off', async () => {
    jig.faults.ocpTripAt(3, 7);
    const failure = withLowOcp(ctx.psu, () => calibrateAdcPositive(ctx));
    const text = /^ADC\+ ch3: OCP tripped at point 7\/50 — set 0\.91V, DMM -?\d+\.\d{4}V$/;
    await expect(failure).rejects.toThrow(InstrumentError);
    await expect(failure).rejects.toThrow(text);
    expect(reporter.logs).toEqual([{ level: 'error', text: expect.stringMatching(text) }]);
    expect(jig.supply.state().output).toBe(false);
    expect(jig.board.closedRelays()).toEqual([]);
    // The channels swept before were emptied through their own output, once each.
    expect(pinOutputs()).toHaveLength(3);
    for (const n of [0, 1, 2]) expect(Math.abs(jig.unit.readPin(n))).toBeLessThan(0.5);
    expect(reporter.advances).toEqual([
      expect.stringMatching(/^ADC\+ ch0: max_err=0\.\d{4}V$/),
      expect.stringMatching(/^ADC\+ ch1: /),
      expect.stringMatching(/^ADC\+ ch2: /),
    ]);
  });

  test(
    'the negative sweep never drives a channel and leaves the polarity released',
    async () => {
      const results = await withLowOcp(ctx.psu, () => calibrateAdcNegative(ctx));
      expect(pinOutputs()).toEqual([]);
      const bottom = results[30]!.points[49]!;
      expect(bottom.set).toBe(-25);
      expect(bottom.measured).toBeCloseTo(-25, 1);
      expect(bottom.reading).toBeCloseTo(-25, 0);
      expect(jig.board.closedRelays()).toEqual([]);
      expect(ctx.jig.isPolarityInverted()).toBe(false);
    },
    FULL_SWEEP_TIMEOUT_MS,
  );

  test('a failing negative sweep still releases the polarity relays', async () => {
    // Both attempts of a reading fail: the retrying view gives up.
    jig.faults.failUnitCall('GET', '/gpio/5/state', { times: 2 });
    await expect(withLowOcp(ctx.psu, () => calibrateAdcNegative(ctx))).rejects.toThrow(
      /Simulated failure/,
    );
    expect(pinOutputs()).toEqual([]);
    expect(jig.board.isClosed(RELAY.POL_1)).toBe(false);
    expect(jig.board.isClosed(RELAY.POL_2)).toBe(false);
    expect(ctx.jig.isPolarityInverted()).toBe(false);
    expect(jig.supply.state().output).toBe(false);
    expect(jig.board.closedRelays()).toEqual([]);
  });
});

describe('DUT supply calibration', () => {
  test('records 50 voltage and 50 current points, the first at 0 A with the output off', async () => {
    const result = await calibrateDutPsu(ctx);
    expect(result.voltage.points).toHaveLength(50);
    expect(result.current.points).toHaveLength(50);
    expect(result.current.load_ohms).toBe(10);

    const [off, second] = result.current.points;
    expect(off!.set).toBe(0);
    expect(Math.abs(off!.measured)).toBeLessThan(0.001);
    expect(second!.set).toBeCloseTo(0.16, 9);
    expect(second!.measured).toBeCloseTo(0.16, 2);

    const dutChanges = unit.requests
      .filter((r) => r.method === 'PATCH' && r.apiPath === '/power/dut/0')
      .map((r) => JSON.parse(String(r.body)) as { enabled: boolean; target_voltage?: number });
    // 50 voltage points, their disable, the 0 A point's disable, 49 current points, disable.
    expect(dutChanges).toHaveLength(50 + 1 + 1 + 49 + 1);
    expect(dutChanges[51]).toEqual({ enabled: false });
    expect(dutChanges[52]!.target_voltage).toBeCloseTo(1.6, 9);
    expect(jig.unit.dutState().enabled).toBe(false);
    expect(result.voltage.max_error).toBeLessThan(0.2);
    expect(result.current.max_error).toBeLessThan(0.05);
  });
});

describe('relay contact test', () => {
  test('a contact carrying 0.049 A is recorded "fail" with one error line, and the test goes on', async () => {
    jig.faults.contactClosedOhms(2, 4.41);
    const results = await testRelayContacts(ctx);
    expect(results.map((r) => r.status)).toEqual([
      'pass',
      'pass',
      'fail',
      'pass',
      'pass',
      'pass',
      'pass',
      'pass',
    ]);
    expect(results[2]!.closed_current).toBeCloseTo(0.049, 3);
    expect(reporter.logs).toEqual([
      {
        level: 'error',
        text: expect.stringMatching(/^Relay 2: FAIL — closed=0\.049A open=-?0\.000\dA$/),
      },
    ]);
    expect(jig.board.closedRelays()).toEqual([RELAY.LOAD]);
    expect(jig.supply.state().output).toBe(false);
  });

  test('a leaking contact fails on its open current', async () => {
    jig.faults.contactLeaks(5);
    const results = await testRelayContacts(ctx);
    expect(results[5]).toMatchObject({ status: 'fail', open_current: expect.closeTo(0.005, 3) });
    expect(results.filter((r) => r.status === 'fail')).toHaveLength(1);
  });
});

describe('relay 0 current calibration', () => {
  test.each([
    ['forward', calibrateRelay0Forward, 1],
    ['reverse', calibrateRelay0Reverse, -1],
  ] as const)(
    'the %s sweep records 49 points, the first read 500 ms after the output came on',
    async (_, phase, sign) => {
      const points = await phase(ctx);
      expect(points).toHaveLength(49);
      expect(points[0]!.set * sign).toBeCloseTo(0.000411, 6);
      expect(points[0]!.measured * sign).toBeCloseTo(0.0004, 3);
      expect(points[48]!.set).toBe(0.4 * sign);
      expect(points[48]!.measured * sign).toBeCloseTo(0.4, 2);
      expect(points[48]!.reading! * sign).toBeCloseTo(0.4, 1);

      const waits = clock.sleeps
        .map((ms, i) => ({ ms, on: clock.outputOnAtSleep[i] }))
        .filter((sleep) => sleep.ms !== 1);
      expect(waits).toEqual([{ ms: 500, on: true }]);
      // Released: output off, polarity back, the contact path open, relay 0 open.
      expect(jig.supply.state().output).toBe(false);
      expect(ctx.jig.isPolarityInverted()).toBe(false);
      expect(jig.board.closedRelays()).toEqual([RELAY.LOAD]);
      expect(jig.unit.relayState(0)).toBe('open');
    },
  );
});

describe('USB test', () => {
  test('a port at 4.75 V passes and one at 4.74 V fails with a warning and an error line', async () => {
    // Without the model's reading noise, so the averages sit on the band's edge.
    jig.noise = () => 0;
    jig.faults.usbVoltage(0, 4.75).usbVoltage(1, 4.74);
    const results = await testUsbPorts(ctx);
    expect(results).toEqual([
      { port: 0, status: 'pass', voltage: expect.closeTo(4.75, 9) },
      { port: 1, status: 'fail', voltage: expect.closeTo(4.74, 9) },
    ]);
    expect(reporter.logs).toEqual([
      { level: 'warn', text: 'USB1: FAIL voltage=4.740V' },
      { level: 'error', text: 'USB1: FAIL - voltage=4.740V (±0.25V of 5.0V)' },
    ]);
    for (const p of [0, 1]) {
      const port = unit.requests.filter((r) => r.apiPath.startsWith(`/power/usb/${p}`));
      expect(port.at(-1)).toMatchObject({ method: 'POST', apiPath: `/power/usb/${p}/reset` });
    }
  });

  test.each([
    [1, null],
    [2, /^USB0 enable failed: Simulated failure/],
  ] as const)('an enable failing %d time(s), the retry included', async (times, text) => {
    jig.faults.failUnitCall('PATCH', '/power/usb/0', { times });
    const outcome = testUsbPorts(ctx);
    if (text) await expect(outcome).rejects.toThrow(text);
    else expect((await outcome).map((r) => r.status)).toEqual(['pass', 'pass']);
  });
});
