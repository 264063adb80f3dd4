// @ts-check
// Splits what arrives on a line into whole lines ended by a line feed (without it); a part
// line waits for the rest.

/** @returns {(bytes: Buffer) => string[]} */
export function lineSplitter() {
  let pending = '';
  return (bytes) => {
    pending += bytes.toString('latin1');
    const lines = pending.split('\n');
    pending = lines.pop() ?? '';
    return lines;
  };
}
