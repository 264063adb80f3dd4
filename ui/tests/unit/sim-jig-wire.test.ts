import { describe, expect, test } from 'vitest';
import { createJig } from '../../../tests/sim-jig/model.js';
import { formatReading, multimeterWire } from '../../../tests/sim-jig/wire/multimeter.js';
import { modbusCrc, powerSupplyWire, withCrc } from '../../../tests/sim-jig/wire/power-supply.js';
import { relayBoardWire } from '../../../tests/sim-jig/wire/relay-board.js';

const text = (chunks: Buffer[]) => chunks.map((chunk) => chunk.toString('latin1'));
const hex = (chunks: Buffer[]) => chunks.map((chunk) => chunk.toString('hex'));

describe('supply line', () => {
  test('CRC-16/MODBUS as the supply frames it', () => {
    expect(withCrc([0x01, 0x06, 0x00, 0x01, 0x00, 0x01]).toString('hex')).toBe('01060001000119ca');
    expect(modbusCrc(Buffer.from('123456789'))).toBe(0x4b37);
  });

  test('writes drive the jig in the units of the decimals read at connect', () => {
    const jig = createJig();
    const wire = powerSupplyWire(jig.supply, { volts: 30, amps: 10 });
    const write = (register: number, value: number) =>
      withCrc([1, 6, register >> 8, register & 0xff, value >> 8, value & 0xff]);
    // Decimals and ratings first, as a connect reads them: 30.00 V, 10.000 A, 300 W.
    expect(hex(wire.receive(withCrc([1, 3, 0, 3, 0, 3])))).toEqual([
      withCrc([1, 3, 6, 0x0b, 0xb8, 0, 1, 0x02, 0x30]).toString('hex'),
    ]);
    expect(hex(wire.receive(withCrc([1, 3, 0, 0x14, 0, 4])))).toEqual([
      withCrc([1, 3, 8, 0x0b, 0xb8, 0x27, 0x10, 0, 0, 0x01, 0x2c]).toString('hex'),
    ]);
    const frames = [
      write(0x30, 500),
      write(0x31, 125),
      write(0x21, 100),
      write(0x43, 1),
      write(0x01, 1),
    ];
    // Split across reads as a line may deliver them; each write is answered with itself.
    const all = Buffer.concat(frames);
    const answers = [...wire.receive(all.subarray(0, 5)), ...wire.receive(all.subarray(5))];
    expect(hex(answers)).toEqual(frames.map((frame) => frame.toString('hex')));
    expect(jig.supply.state()).toMatchObject({
      setVolts: 5,
      setAmps: 0.125,
      ocpAmps: 0.1,
      ocpEnabled: true,
      output: true,
    });
  });

  test('status register carries the flags as bits 0 to 4', () => {
    const jig = createJig();
    const wire = powerSupplyWire(jig.supply);
    Object.assign(jig.supply.flags, { beep: true, ocp: true });
    expect(hex(wire.receive(withCrc([1, 3, 0, 2, 0, 1])))).toEqual([
      withCrc([1, 3, 2, 0, 0b01010]).toString('hex'),
    ]);
  });

  test.each([
    ['a damaged CRC', Buffer.from('010600010001192a', 'hex')],
    ['another unit id', withCrc([2, 6, 0, 1, 0, 1])],
  ])('%s is not answered and changes nothing', (_, frame) => {
    const jig = createJig();
    expect(powerSupplyWire(jig.supply).receive(frame)).toEqual([]);
    expect(jig.supply.state().output).toBe(false);
  });

  test('an unknown function gets an exception answer', () => {
    expect(
      hex(powerSupplyWire(createJig().supply).receive(withCrc([1, 0x10, 0, 1, 0, 1]))),
    ).toEqual([withCrc([1, 0x90, 0x01]).toString('hex')]);
  });
});

describe('relay board line', () => {
  test('echoes each line, then answers it; relay commands move the jig', () => {
    const moves: [number, boolean][] = [];
    const wire = relayBoardWire({ set: (n, closed) => void moves.push([n, closed]) });
    expect(text(wire.receive(Buffer.from('id\nr49 1\nr7 ')))).toEqual([
      'id\r\n',
      'KX4800-RELAY-CONTROLLER 1.0\r\n',
      'r49 1\r\n',
      'OK\r\n',
    ]);
    expect(text(wire.receive(Buffer.from('0\nr50 1\nr3 2\n')))).toEqual([
      'r7 0\r\n',
      'OK\r\n',
      'r50 1\r\n',
      'ERR unknown command\r\n',
      'r3 2\r\n',
      'ERR unknown command\r\n',
    ]);
    expect(moves).toEqual([
      [49, true],
      [7, false],
    ]);
  });
});

describe('meter line', () => {
  test.each([
    [1.2345, '+1.23450E+00'],
    [-0.0123, '-1.23000E-02'],
    [0, '+0.00000E+00'],
    [24.000001, '+2.40000E+01'],
    [0.000411, '+4.11000E-04'],
    [-25, '-2.50000E+01'],
  ])('reading %s is printed %s', (value, printed) => {
    expect(formatReading(value)).toBe(printed);
    expect(Number(printed)).toBeCloseTo(value, 5);
  });

  test('echoes, answers queries from the jig and takes set-up commands', () => {
    const jig = createJig();
    const wire = multimeterWire(jig.meter);
    expect(text(wire.receive(Buffer.from('\n*IDN?\r\n:FUNC?\n:FUNC CURR:DC\n')))).toEqual([
      '*IDN?\r\nBK Precision,2831E,12345678,V1.2\r\n',
      ':FUNC?\r\nVOLT:DC\r\n',
      ':FUNC CURR:DC\r\n',
    ]);
    expect(
      text(
        wire.receive(
          Buffer.from(':FUNC?\n:CURR:DC:RANG 0.2\n:CURR:DC:NPLC DEFault\n:DISP:ENAB OFF\n'),
        ),
      ),
    ).toEqual([
      ':FUNC?\r\nCURR:DC\r\n',
      ':CURR:DC:RANG 0.2\r\n',
      ':CURR:DC:NPLC DEFault\r\n',
      ':DISP:ENAB OFF\r\n',
    ]);
    expect(jig.meter.settings['CURR:DC']).toEqual({
      autoRange: false,
      range: 0.2,
      nplc: 'DEFault',
    });
    expect(jig.meter.displayEnabled).toBe(false);
  });

  test('a reading is what the jig routes to the meter', () => {
    const jig = createJig();
    const wire = multimeterWire(jig.meter);
    // The supply through channel 0 to the voltage input.
    for (const relay of [49, 0, 48]) jig.board.set(relay, true);
    jig.supply.setCurrent(0.1);
    jig.supply.setVoltage(12);
    jig.supply.setOutput(true);
    const [echo, reading] = text(wire.receive(Buffer.from(':FETC?\n')))[0]!.split('\r\n');
    expect(echo).toBe(':FETC?');
    expect(Number(reading)).toBeCloseTo(12, 3);
  });
});
