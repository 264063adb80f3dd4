import { describe, expect, test } from 'vitest';
import {
  RELAY,
  channelRelay,
  contactRelay,
  createJig,
  type JigModel,
} from '../../../tests/sim-jig/index.js';

// The simulated jig's physics as the calibration sees it through meter, supply and unit.

/** A model clock the test moves by hand. */
function handClock() {
  let now = 0;
  return { now: () => now, advance: (ms: number) => void (now += ms) };
}

/** Supply on the jig node as the guarded supply does it: relay 49, then output. */
function supplyOn(jig: JigModel, volts: number) {
  jig.supply.setCurrent(1.5);
  jig.supply.setVoltage(volts);
  jig.board.set(RELAY.PSU_POSITIVE_SWITCH, true);
  jig.supply.setOutput(true);
}

function routeChannelToMeter(jig: JigModel, n: number) {
  jig.board.set(channelRelay(n), true);
  jig.board.set(RELAY.VOLTMETER_SELECT, true);
  jig.meter.setFunction('VOLT:DC');
}

function routeContact(jig: JigModel, k: number) {
  jig.meter.setFunction('CURR:DC');
  jig.board.set(RELAY.LOAD, true);
  jig.board.set(contactRelay(k), true);
  jig.board.set(RELAY.C_COM, true);
}

describe('voltage routing', () => {
  test.each([0, 3, 15, 16, 31])('DA%i routed to the meter reads its DAC output', (n) => {
    const jig = createJig({ seed: 7 });
    jig.unit.configurePin(n, { mode: 'analog', direction: 'output', value: 12 });
    routeChannelToMeter(jig, n);
    const reading = jig.meter.read();
    expect(reading).toBeCloseTo(jig.unit.dacOutput(n), 3);
    // The unit's DAC is off by its seeded error, but nowhere near the gross limit.
    expect(Math.abs(reading - 12)).toBeLessThan(0.2);
    expect(Math.abs(reading - 12)).toBeGreaterThan(1e-4);
  });

  test('nothing routed, or another channel routed, reads about 0', () => {
    const jig = createJig();
    jig.unit.configurePin(3, { mode: 'analog', direction: 'output', value: 12 });
    jig.meter.setFunction('VOLT:DC');
    jig.board.set(RELAY.VOLTMETER_SELECT, true);
    expect(Math.abs(jig.meter.read())).toBeLessThan(0.001);
    jig.board.set(channelRelay(4), true);
    expect(Math.abs(jig.meter.read())).toBeLessThan(0.001);
    // DA3 is relay 6, not relay 3.
    jig.board.set(3, true);
    expect(Math.abs(jig.meter.read())).toBeLessThan(0.001);
  });

  test('a DAC channel 1.5 V off reads 1.5 V off', () => {
    const jig = createJig();
    jig.faults.dacOffBy(5, 1.5);
    jig.unit.configurePin(5, { mode: 'analog', direction: 'output', value: 10 });
    routeChannelToMeter(jig, 5);
    expect(jig.meter.read()).toBeCloseTo(11.5, 1);
  });

  test('the supply drives a routed channel; the polarity pair reverses what it sees', () => {
    const jig = createJig();
    routeChannelToMeter(jig, 20);
    supplyOn(jig, 5);
    expect(jig.meter.read()).toBeCloseTo(5, 3);
    expect(jig.unit.readPin(20)).toBeCloseTo(5, 0);

    jig.supply.setOutput(false);
    jig.board.set(RELAY.POL_1, true);
    jig.board.set(RELAY.POL_2, true);
    jig.supply.setOutput(true);
    expect(jig.meter.read()).toBeCloseTo(-5, 3);
    expect(jig.unit.readPin(20)).toBeCloseTo(-5, 0);
  });

  test('with relay 49 open the supply output reaches nothing', () => {
    const jig = createJig();
    routeChannelToMeter(jig, 2);
    jig.supply.setVoltage(5);
    jig.supply.setOutput(true);
    expect(Math.abs(jig.meter.read())).toBeLessThan(0.001);
    expect(Math.abs(jig.unit.readPin(2))).toBeLessThan(0.05);
  });
});

describe('charge on a channel', () => {
  test('a channel left floating keeps its charge, then decays well within a second', () => {
    const clock = handClock();
    const jig = createJig({ clock });
    routeChannelToMeter(jig, 9);
    supplyOn(jig, 25);
    jig.supply.setOutput(false);
    jig.board.set(RELAY.PSU_POSITIVE_SWITCH, false);
    expect(jig.unit.readPin(9)).toBeGreaterThan(24);
    expect(jig.meter.read()).toBeGreaterThan(24);
    clock.advance(50);
    const later = jig.unit.readPin(9);
    expect(later).toBeLessThan(20);
    expect(later).toBeGreaterThan(1);
    clock.advance(250);
    expect(Math.abs(jig.unit.readPin(9))).toBeLessThan(0.5);
  });

  test('driving the output to 0 empties it at once; a negative charge decays too', () => {
    const clock = handClock();
    const jig = createJig({ clock });
    routeChannelToMeter(jig, 1);
    jig.board.set(RELAY.POL_1, true);
    jig.board.set(RELAY.POL_2, true);
    supplyOn(jig, 25);
    jig.supply.setOutput(false);
    expect(jig.unit.readPin(1)).toBeLessThan(-24);
    clock.advance(300);
    expect(Math.abs(jig.unit.readPin(1))).toBeLessThan(0.5);

    jig.board.set(RELAY.POL_1, false);
    jig.board.set(RELAY.POL_2, false);
    jig.supply.setOutput(true);
    jig.supply.setOutput(false);
    expect(jig.unit.readPin(1)).toBeGreaterThan(24);
    jig.unit.configurePin(1, { mode: 'analog', direction: 'output', value: 0 });
    expect(Math.abs(jig.unit.readPin(1))).toBeLessThan(0.1);
  });
});

describe('supply over-current protection', () => {
  function lowOcpSupply() {
    const jig = createJig();
    jig.supply.setCurrent(1.5);
    jig.supply.setOcp(0.1);
    jig.supply.setOcpEnabled(true);
    return jig;
  }

  test('a channel swept to 25 V at 0.1 A does not trip it', () => {
    const jig = lowOcpSupply();
    routeChannelToMeter(jig, 0);
    for (const volts of [0, 5, 12.5, 25]) {
      jig.supply.setVoltage(volts);
      jig.board.set(RELAY.PSU_POSITIVE_SWITCH, true);
      jig.supply.setOutput(true);
      expect(jig.supply.status().ocp).toBe(false);
      expect(jig.meter.read()).toBeCloseTo(volts, 3);
    }
  });

  test('a DAC output fighting the supply trips it: output off, flag set until switched on', () => {
    const jig = lowOcpSupply();
    jig.unit.configurePin(0, { mode: 'analog', direction: 'output', value: 10 });
    routeChannelToMeter(jig, 0);
    supplyOn(jig, 0);
    expect(jig.supply.status()).toEqual({
      lock: false,
      beep: false,
      ovp: false,
      ocp: true,
      opp: false,
    });
    expect(jig.supply.state().output).toBe(false);
    jig.unit.configurePin(0, { mode: 'analog', direction: 'input' });
    jig.supply.setOutput(true);
    expect(jig.supply.status().ocp).toBe(false);
  });

  test('one polarity relay alone shorts the output and trips it', () => {
    const jig = lowOcpSupply();
    jig.board.set(RELAY.POL_1, true);
    supplyOn(jig, 1);
    expect(jig.supply.status().ocp).toBe(true);
  });

  test('an injected trip comes at the given switch-on of the given channel', () => {
    const jig = lowOcpSupply();
    jig.faults.ocpTripAt(3, 7);
    routeChannelToMeter(jig, 2);
    for (let point = 1; point <= 8; point++) supplyOn(jig, point);
    expect(jig.supply.status().ocp).toBe(false);
    jig.board.set(channelRelay(2), false);

    jig.board.set(channelRelay(3), true);
    const tripped: boolean[] = [];
    for (let point = 1; point <= 7; point++) {
      supplyOn(jig, point);
      tripped.push(jig.supply.status().ocp);
    }
    expect(tripped).toEqual([false, false, false, false, false, false, true]);
    expect(jig.supply.state().output).toBe(false);
  });
});

describe('current paths', () => {
  test.each([
    ['healthy', (_jig: JigModel) => {}, 1 / 16.1, 0],
    ['stays open', (jig: JigModel) => jig.faults.contactStaysOpen(4), 0, 0],
    ['leaks', (jig: JigModel) => jig.faults.contactLeaks(4), 1 / 16.1, 0.005],
    ['weak', (jig: JigModel) => jig.faults.contactClosedOhms(4, 1 / 0.049 - 16), 0.049, 0],
  ])('contact %s: closed and open currents at 1 V', (_name, fault, closed, open) => {
    const jig = createJig();
    fault(jig);
    routeContact(jig, 4);
    jig.unit.setRelay(4, true);
    supplyOn(jig, 1);
    expect(jig.meter.read()).toBeCloseTo(closed, 4);
    jig.unit.setRelay(4, false);
    expect(jig.meter.read()).toBeCloseTo(open, 4);
  });

  test('only the routed contact counts', () => {
    const jig = createJig();
    routeContact(jig, 2);
    jig.unit.setRelay(5, true);
    supplyOn(jig, 1);
    expect(Math.abs(jig.meter.read())).toBeLessThan(1e-4);
  });

  test('relay 0 current through the 16 Ω load, signed by polarity, read by unit and meter', () => {
    const jig = createJig();
    routeContact(jig, 0);
    jig.unit.setRelay(0, true);
    jig.supply.setOcp(2);
    jig.supply.setOcpEnabled(true);
    supplyOn(jig, 0.4 * 16);
    const forward = jig.meter.read();
    expect(forward).toBeCloseTo(0.4, 2);
    expect(jig.unit.relay0Current()).toBeCloseTo(forward, 2);
    expect(jig.unit.relay0Current()).not.toBe(forward);

    jig.supply.setOutput(false);
    jig.board.set(RELAY.POL_1, true);
    jig.board.set(RELAY.POL_2, true);
    jig.supply.setOutput(true);
    expect(jig.meter.read()).toBeCloseTo(-forward, 4);
    expect(jig.unit.relay0Current()).toBeCloseTo(-0.4, 2);
    expect(jig.supply.status().ocp).toBe(false);
  });

  test('the DUT supply: its voltage on the meter with 48 open, its current through 10 Ω', () => {
    const jig = createJig({ seed: 3 });
    jig.meter.setFunction('VOLT:DC');
    jig.unit.configureDut({ enabled: true, target_voltage: 12 });
    expect(jig.meter.read()).toBeCloseTo(jig.unit.dutOutput(), 4);
    expect(Math.abs(jig.meter.read() - 12)).toBeLessThan(0.2);
    expect(jig.unit.dutState().current).toBeCloseTo(0, 1);

    jig.meter.setFunction('CURR:DC');
    for (const relay of [RELAY.DUT_PWR, RELAY.CURRENT_CALIBRE, RELAY.LOAD])
      jig.board.set(relay, true);
    const amps = jig.meter.read();
    expect(amps).toBeCloseTo(jig.unit.dutOutput() / 10, 4);
    expect(jig.unit.dutState().current).toBeCloseTo(amps, 1);
    expect(jig.unit.dutState().voltage / 10).toBeCloseTo(amps, 2);

    jig.unit.configureDut({ enabled: false });
    expect(Math.abs(jig.meter.read())).toBeLessThan(1e-4);
  });
});

describe('the unit', () => {
  test('USB ports give about 5 V when enabled; a faulty port gives what it was told', () => {
    const jig = createJig();
    jig.faults.usbVoltage(1, 4.74);
    expect(jig.unit.usbState(0).voltage).toBe(0);
    jig.unit.configureUsb(0, { enabled: true });
    jig.unit.configureUsb(1, { enabled: true });
    expect(Math.abs(jig.unit.usbState(0).voltage - 5)).toBeLessThan(0.1);
    expect(jig.unit.usbState(1).voltage).toBe(4.74);
    expect(jig.unit.usbState(1).voltage).toBe(4.74);
  });

  test('with the noise off, readings on a limit stay exactly on it', () => {
    const jig = createJig({ noise: 0 });
    jig.faults.contactClosedOhms(6, 4);
    routeContact(jig, 6);
    jig.unit.setRelay(6, true);
    supplyOn(jig, 1);
    expect([jig.meter.read(), jig.meter.read()]).toEqual([0.05, 0.05]);
  });

  test('errors are seeded: the same seed gives the same jig, another seed another', () => {
    const dacAt = (seed: number) => {
      const jig = createJig({ seed });
      jig.unit.configurePin(7, { mode: 'analog', direction: 'output', value: 24 });
      return jig.unit.dacOutput(7);
    };
    expect(dacAt(11)).toBe(dacAt(11));
    expect(dacAt(11)).not.toBe(dacAt(12));
  });

  test('readings at either end of the sweeps stay inside the unit full scale of ±25 V', () => {
    for (let seed = 1; seed <= 20; seed++) {
      const jig = createJig({ seed });
      routeChannelToMeter(jig, 0);
      for (const reversed of [false, true]) {
        jig.supply.setOutput(false);
        jig.board.set(RELAY.POL_1, reversed);
        jig.board.set(RELAY.POL_2, reversed);
        supplyOn(jig, 25);
        const reading = jig.unit.readPin(0);
        expect(Math.abs(reading)).toBeLessThanOrEqual(25);
        expect(Math.abs(reading)).toBeGreaterThan(24.5);
      }
    }
  });

  test('every channel of many seeds stays inside the gross limits at the ends of its range', () => {
    for (let seed = 1; seed <= 20; seed++) {
      const jig = createJig({ seed });
      for (let n = 0; n < 32; n++) {
        for (const value of [0, 24]) {
          jig.unit.configurePin(n, { mode: 'analog', direction: 'output', value });
          expect(Math.abs(jig.unit.dacOutput(n) - value)).toBeLessThan(0.5);
          expect(Math.abs(jig.unit.readPin(n) - jig.unit.dacOutput(n))).toBeLessThan(0.5);
        }
      }
    }
  });
});
