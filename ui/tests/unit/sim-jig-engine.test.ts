import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { DeviceClient } from '../../lib/device/client';
import { Bk2831eMeter } from '../../routes/calibration/engine/bench/bk2831e-meter';
import { Hm310pSupply } from '../../routes/calibration/engine/bench/hm310p-supply';
import { RelayBoardClient } from '../../routes/calibration/engine/bench/relay-board';
import { CalibrationJig } from '../../routes/calibration/engine/calibration-jig';
import { activeDischarge, passiveDischarge } from '../../routes/calibration/engine/discharge';
import { JigGuardedPsu } from '../../routes/calibration/engine/guarded-psu';
import { JIG_RELAYS } from '../../routes/calibration/engine/jig-relays';
import { FakeCore } from '../support/fake-core';
import { ManualClock } from '../support/manual-clock';
import {
  RELAY,
  channelRelay,
  contactRelay,
  createJig,
  startJigUnit,
  type JigModel,
} from '../../../tests/sim-jig/index.js';
import type { FakeUnit } from '../../../tests/fake-unit/server.js';

// The engine's bench handles and jig wrappers on the simulated jig: the model is wired as the
// engine's relay map says, and what the engine does to the jig shows where it should.

test('the model is wired as the relay map names the relays', () => {
  const model: Record<string, number> = { ...RELAY };
  for (let n = 0; n < 32; n++) model[`DA${n}`] = channelRelay(n);
  for (let k = 0; k < 8; k++) model[`C${k}`] = contactRelay(k);
  expect(model).toEqual({ ...JIG_RELAYS });
});

describe('engine on the jig', () => {
  let clock: ManualClock;
  let jig: JigModel;
  let unit: FakeUnit;
  let device: DeviceClient;
  let router: CalibrationJig;
  let psu: JigGuardedPsu;
  let dmm: Bk2831eMeter;
  const signal = new AbortController().signal;

  beforeEach(async () => {
    clock = new ManualClock();
    jig = createJig({ seed: 4, clock });
    const started = await startJigUnit({ jig });
    unit = started.unit;
    started.instruments.install(new FakeCore()).install();
    device = await DeviceClient.open(unit.address, { label: 'interface calibration' });
    router = new CalibrationJig(await RelayBoardClient.create('/dev/ttyACM0'));
    const supply = await Hm310pSupply.create('/dev/ttyUSB0');
    psu = new JigGuardedPsu(supply, router);
    dmm = await Bk2831eMeter.create('/dev/ttyUSB1');
    await supply.setCurrent(1.5);
    await supply.setOcp(0.1);
    await supply.setOcpEnabled(true);
  });
  afterEach(async () => {
    FakeCore.uninstall();
    await unit.close();
  });

  /** Runs `work` to its end, moving the clock on whenever it sleeps. */
  async function onClock<T>(work: Promise<T>): Promise<T> {
    let outcome: { value: T } | { error: unknown } | undefined;
    void work.then(
      (value) => (outcome = { value }),
      (error: unknown) => (outcome = { error }),
    );
    while (!outcome) {
      await new Promise((resolve) => setImmediate(resolve));
      if (clock.sleeping > 0) await clock.advance(1);
    }
    if ('error' in outcome) throw outcome.error;
    return outcome.value;
  }

  test('a DAC routed by the engine reads on the meter; released, the meter sees none of it', async () => {
    await dmm.set_function('VOLT:DC');
    const pin = device.gpio.analog(19);
    await router.routeDacToVoltmeter(19);
    await pin.configure_output(15);
    expect(await dmm.fetch()).toBeCloseTo(jig.unit.dacOutput(19), 3);
    await pin.configure_input();
    await router.disconnectDac(19);
    expect(jig.board.closedRelays()).toEqual([]);
    expect(Math.abs(await dmm.fetch())).toBeLessThan(0.001);
  });

  test('a reversed channel: negative on meter and pin, refused by the active discharge, emptied by the passive one within a second', async () => {
    await dmm.set_function('VOLT:DC');
    const pin = device.gpio.analog(12);
    await router.setPolarity(true);
    await router.routePsuToChannelWithVoltmeter(12);
    await pin.configure_input();
    await psu.setVoltage(20);
    await psu.setOutput(true);
    expect(await dmm.fetch()).toBeCloseTo(-20, 2);
    expect(await pin.read()).toBeCloseTo(-20, 0);
    expect(jig.supply.status().ocp).toBe(false);

    await psu.setOutput(false);
    expect(jig.board.isClosed(RELAY.PSU_POSITIVE_SWITCH)).toBe(false);
    await expect(onClock(activeDischarge(pin, signal, clock))).rejects.toThrow(
      'ADC discharge refused: channel reads -',
    );
    expect(jig.unit.pinConfig(12)).toEqual({ mode: 'analog', direction: 'input' });

    const start = clock.now();
    expect(await onClock(passiveDischarge(pin, signal, 30_000, clock))).toBe(true);
    expect(clock.now() - start).toBeLessThan(1000);
  });

  test.each([
    [2, 'passive', false],
    [-0.6, 'active', 'ADC discharge refused: channel reads -0.60V'],
  ] as const)('a pin stuck at %s V defeats the %s discharge', async (volts, kind, outcome) => {
    jig.faults.pinReadsStuckAt(7, volts);
    const pin = device.gpio.analog(7);
    if (kind === 'passive') {
      const start = clock.now();
      // A short time-out: the pin reads the same however long it is given.
      expect(await onClock(passiveDischarge(pin, signal, 2000, clock))).toBe(outcome);
      expect(clock.now() - start).toBeGreaterThanOrEqual(2000);
    } else {
      await expect(onClock(activeDischarge(pin, signal, clock))).rejects.toThrow(String(outcome));
      expect(jig.unit.pinConfig(7)).toEqual({ mode: 'analog', direction: 'input' });
    }
  });

  test('a positive channel left charged is emptied through its own output', async () => {
    const pin = device.gpio.analog(30);
    await router.routePsuToChannelWithVoltmeter(30);
    await psu.setVoltage(24);
    await psu.setOutput(true);
    await psu.setOutput(false);
    expect(await pin.read()).toBeGreaterThan(23);
    await onClock(activeDischarge(pin, signal, clock));
    expect(Math.abs(await pin.read())).toBeLessThan(0.5);
    expect(jig.unit.pinConfig(30)).toEqual({ mode: 'analog', direction: 'input' });
  });
});
