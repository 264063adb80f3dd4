// @ts-check
// The bench supply as it talks on its serial line: a Modbus RTU slave (unit id 1, functions
// 03 and 06) whose set-point, output and protection registers drive the jig's supply and
// whose status register reads the supply's flags. Decimals: voltage 2, current 3, power 0.

/**
 * @typedef {{
 *   setVoltage(v: number): void,
 *   setCurrent(a: number): void,
 *   setOcp(a: number): void,
 *   setOcpEnabled(on: boolean): void,
 *   setOutput(on: boolean): void,
 *   status(): { lock?: boolean, beep?: boolean, ovp?: boolean, ocp?: boolean, opp?: boolean },
 * }} SupplySide
 */

const unitId = 1;
const voltageScale = 100;
const currentScale = 1000;

/** CRC-16/MODBUS of `bytes`. @param {Uint8Array} bytes */
export function modbusCrc(bytes) {
  let crc = 0xffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  return crc;
}

/** `body` with its CRC after it, low byte first. @param {number[]} body */
export function withCrc(body) {
  const crc = modbusCrc(Uint8Array.from(body));
  return Buffer.from([...body, crc & 0xff, crc >>> 8]);
}

/** @typedef {{ volts: number, amps: number }} Ratings */

/** @param {SupplySide} supply @param {Ratings} ratings */
function registerMap(supply, { volts, amps }) {
  const watts = Math.round(volts * amps);
  /** @type {Map<number, number>} */
  const held = new Map([
    [0x0003, 0x0bb8], // model and class words, read at connect and not checked
    [0x0004, 0x0001],
    [0x0005, 0x0230], // decimals: voltage 2, current 3, power 0
    [0x0014, Math.round(volts * voltageScale)],
    [0x0015, Math.round(amps * currentScale)],
    [0x0016, Math.floor(watts / 0x10000)],
    [0x0017, watts % 0x10000],
  ]);
  /** @type {Record<number, (value: number) => void>} */
  const writers = {
    0x0001: (value) => supply.setOutput(value !== 0),
    0x0021: (value) => supply.setOcp(value / currentScale),
    0x0030: (value) => supply.setVoltage(value / voltageScale),
    0x0031: (value) => supply.setCurrent(value / currentScale),
    0x0043: (value) => supply.setOcpEnabled(value !== 0),
  };
  return {
    /** @param {number} address */
    read(address) {
      if (address !== 0x0002) return held.get(address) ?? 0;
      const flags = supply.status();
      return ['lock', 'beep', 'ovp', 'ocp', 'opp'].reduce(
        (bits, name, bit) =>
          flags[/** @type {keyof typeof flags} */ (name)] ? bits | (1 << bit) : bits,
        0,
      );
    },
    /** @param {number} address @param {number} value */
    write(address, value) {
      held.set(address, value);
      writers[address]?.(value);
    },
  };
}

/**
 * @param {SupplySide} supply
 * @param {Ratings} [ratings] what the supply reports at connect (set points above them the
 *   program refuses before sending)
 * @returns {{ receive(bytes: Buffer): Buffer[] }} what to send back, frame by frame
 */
export function powerSupplyWire(supply, ratings = { volts: 32, amps: 10 }) {
  const registers = registerMap(supply, ratings);
  let pending = Buffer.alloc(0);
  /** @param {Buffer} request 8 bytes with a good CRC @returns {number[]} the answer's PDU */
  const answer = (request) => {
    const fn = request[1] ?? 0;
    const address = request.readUInt16BE(2);
    const value = request.readUInt16BE(4);
    if (fn === 0x03 && value >= 1 && value <= 125 && address + value <= 0x10000) {
      const words = Array.from({ length: value }, (_, i) => registers.read(address + i));
      return [0x03, 2 * value, ...words.flatMap((word) => [word >>> 8, word & 0xff])];
    }
    if (fn === 0x06) {
      registers.write(address, value);
      return [...request.subarray(1, 6)];
    }
    return [fn | 0x80, fn === 0x03 ? 0x03 : 0x01];
  };
  return {
    receive(bytes) {
      pending = Buffer.concat([pending, bytes]);
      /** @type {Buffer[]} */
      const frames = [];
      // Both requests the supply understands are 8 bytes long.
      while (pending.length >= 8) {
        const request = pending.subarray(0, 8);
        pending = pending.subarray(8);
        if (modbusCrc(request.subarray(0, 6)) !== request.readUInt16LE(6)) {
          pending = Buffer.alloc(0); // a slave ignores a damaged frame
          continue;
        }
        if (request[0] !== unitId) continue;
        frames.push(withCrc([unitId, ...answer(request)]));
      }
      return frames;
    },
  };
}
