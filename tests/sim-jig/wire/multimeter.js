// @ts-check
// The bench multimeter as it talks on its serial line: every command line is echoed, queries
// are answered on a line of their own, set-up commands change the jig's meter. Readings come
// from the jig: what its relays route to the meter's inputs.
import { lineSplitter } from './lines.js';

/**
 * The jig's meter as the wire needs it; `subsystem` is "VOLT:DC", "CURR:DC" …
 * @typedef {{
 *   function: string,
 *   setFunction(fn: string): void,
 *   read(): number,
 *   setAutoRange(subsystem: string, on: boolean): void,
 *   setRange(subsystem: string, range: number): void,
 *   setNplc(subsystem: string, value: string): void,
 *   setDisplayEnabled(on: boolean): void,
 * }} MeterSide
 */

export const multimeterIdentity = 'BK Precision,2831E,12345678,V1.2';

/** A reading as the meter prints it: +1.23450E+00. @param {number} value */
export function formatReading(value) {
  if (Number.isNaN(value)) return 'NAN';
  if (!Number.isFinite(value)) return value > 0 ? '+INF' : '-INF';
  const [mantissa, exponent] = Math.abs(value).toExponential(5).toUpperCase().split('E');
  const power = Number(exponent);
  const sign = value < 0 || Object.is(value, -0) ? '-' : '+';
  return `${sign}${mantissa}E${power < 0 ? '-' : '+'}${String(Math.abs(power)).padStart(2, '0')}`;
}

/** @param {string} word */
const onOff = (word) => word === 'ON' || word === '1';

/**
 * @param {MeterSide} meter
 * @param {{ identity?: string, lineEnd?: string }} [options]
 * @returns {{ receive(bytes: Buffer): Buffer[] }} what to send back, chunk by chunk
 */
export function multimeterWire(meter, { identity = multimeterIdentity, lineEnd = '\r\n' } = {}) {
  const lines = lineSplitter();
  /** @param {string} line as received @returns {string | undefined} the answer line */
  const answer = (line) => {
    const command = line.toUpperCase();
    if (command === '*IDN?') return identity;
    if (command === ':FUNC?') return meter.function;
    if (command === ':FETC?') return formatReading(meter.read());
    const [head = '', argument = ''] = command.split(' ');
    if (head === ':FUNC') {
      meter.setFunction(argument);
    } else if (head === ':DISP:ENAB') {
      meter.setDisplayEnabled(onOff(argument));
    } else {
      const setting = /^:((?:VOLT|CURR):(?:DC|AC)):(RANG:AUTO|RANG|NPLC)$/.exec(head);
      const [, subsystem = '', what] = setting ?? [];
      // The NPLC word as sent ("DEFault"), the instrument reads it without regard to case.
      const nplc = line.split(' ')[1] ?? '';
      if (what === 'RANG:AUTO') meter.setAutoRange(subsystem, onOff(argument));
      else if (what === 'RANG') meter.setRange(subsystem, Number(argument));
      else if (what === 'NPLC') meter.setNplc(subsystem, nplc);
    }
    return undefined;
  };
  return {
    receive: (bytes) =>
      lines(bytes).flatMap((raw) => {
        const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
        if (line === '') return [];
        const reply = answer(line);
        const text = reply === undefined ? line + lineEnd : line + lineEnd + reply + lineEnd;
        return [Buffer.from(text, 'latin1')];
      }),
  };
}
