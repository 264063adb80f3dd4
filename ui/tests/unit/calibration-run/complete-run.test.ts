import * as v from 'valibot';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { CalibrationData, DeviceClient } from '$lib/device';
import { createCalibrationRunStore } from '$lib/stores/calibration-run.svelte';
import type { Clock } from '$lib/utils/clock';
import { buildCalibrationDocument } from '../../../routes/calibration/calibration-document';
import { startCalibration } from '../../../routes/calibration/engine/start';
import { startJigUnit } from '../../../../tests/sim-jig/index.js';
import { FakeCore } from '../../support/fake-core';

// A whole run takes minutes of waits (discharges, settling); on this clock they pass at once.
function virtualClock(): Clock {
  let now = Date.UTC(2026, 11, 15, 12);
  return {
    now: () => now,
    sleep: async (ms, signal) => {
      if (!signal?.aborted) now += ms;
    },
  };
}

type Bench = Awaited<ReturnType<typeof startJigUnit>>;

let bench: Bench;
let clock: Clock;

beforeEach(async () => {
  clock = virtualClock();
  bench = await startJigUnit({ clock });
  bench.instruments.install(new FakeCore()).install();
});

afterEach(async () => {
  FakeCore.uninstall();
  await bench.unit.close();
});

async function calibrate() {
  const store = createCalibrationRunStore();
  const selected = await DeviceClient.open(bench.unit.address, { readonly: true });
  await startCalibration({
    confirmTakeover: async () => true,
    devices: { selected },
    holder: { state: undefined },
    store,
    clock,
  });
  return store;
}

/** After the run: nothing powered or routed, no instrument held, corrections on, and quiet. */
async function expectLeftSafe() {
  const { jig, instruments, unit } = bench;
  expect(jig.supply.state().output).toBe(false);
  expect(jig.board.closedRelays()).toEqual([]);
  expect(instruments.slots).toEqual({ meter: null, supply: null, board: null });
  expect(unit.state.calibrationState.enabled).toBe(true);
  const commands = instruments.calls.length;
  const requests = unit.requests.length;
  await new Promise((resolve) => setTimeout(resolve, 100));
  expect([instruments.calls.length, unit.requests.length]).toEqual([commands, requests]);
}

describe('a calibration on the simulated jig', () => {
  test(
    'completes with a record the unit accepts as its calibration document; a unit call failing once leaves no trace',
    { timeout: 300_000 },
    async () => {
      bench.jig.faults.failUnitCall('POST', '/relays/1', { times: 1 });
      const store = await calibrate();
      // Close (failing, then again) and open.
      expect(bench.unit.requestsTo('/relays/1')).toHaveLength(3);
      expect([store.status, store.error]).toEqual(['done', null]);
      expect(store.phases.map((phase) => phase.status)).toEqual(Array(9).fill('done'));
      expect(store.serialNumber).toBe(bench.unit.state.info.serial_number);

      const results = store.results ?? {};
      // The document the results view saves and uploads, as the unit checks it.
      const document = v.parse(
        CalibrationData,
        buildCalibrationDocument(results, bench.unit.state.info, new Date(clock.now())),
      );
      expect([
        document.dac.length,
        document.adc_positive.length,
        document.adc_negative?.length,
      ]).toEqual([32, 32, 32]);
      expect(document.dac.every((channel) => channel.points.length === 50)).toBe(true);
      expect(document.dut_psu.current.points).toHaveLength(50);
      expect(document.relays.map((relay) => relay.status)).toEqual(Array(8).fill('pass'));
      expect(document.relays[0]?.calibration?.points).toHaveLength(98);
      expect(document.usb.map((port) => port.status)).toEqual(['pass', 'pass']);

      const levels = new Set(store.logs.map((entry) => entry.level));
      expect(levels).toEqual(new Set(['info']));
      expect(store.logs.at(-1)?.message).toBe('KX4800 calibration corrections re-enabled');
      await expectLeftSafe();
    },
  );

  const pinCalls = () =>
    bench.unit.requestsTo('/gpio/2/config').filter((request) => request.method === 'PATCH');

  test.each<[string, (bench: Bench) => void, RegExp, (() => void)?]>([
    [
      'a DAC channel far off',
      ({ jig }) => jig.faults.dacOffBy(3, 1.5),
      /^Gross error: expected ~0\.000V, measured 1\.5\d\dV /,
    ],
    [
      'a pin refused for a lost session',
      ({ jig }) => jig.faults.deviceNotOpen('PATCH', /^\/gpio\/2\//),
      /\(DEVICE_NOT_OPEN\)\n/,
      // Driving the pin and releasing it, each tried once.
      () => expect(pinCalls()).toHaveLength(2),
    ],
    [
      'the meter unplugged mid-run',
      ({ jig, instruments }) => {
        const answer = instruments.answer.bind(instruments);
        let fetches = 0;
        instruments.answer = async (cmd, args) => {
          if (cmd === 'bk2831e_fetch' && ++fetches === 100) jig.plugged.meter = false;
          return answer(cmd, args);
        };
      },
      /^BK2831E fetch: /,
    ],
  ])(
    'with %s fails and leaves the bench safe',
    { timeout: 120_000 },
    async (_name, fault, text, more) => {
      fault(bench);
      const store = await calibrate();
      expect(store.status).toBe('error');
      expect(store.error).toMatch(text);
      expect(store.phases[1]?.status).toBe('error');
      expect(
        store.logs.filter((entry) => entry.level === 'error').map((entry) => entry.message),
      ).toContain(store.error);
      bench.jig.plugged.meter = true;
      await expectLeftSafe();
    },
  );
});
