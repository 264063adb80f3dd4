/**
 * `n` set points from `min` to `max` (downwards when `max` is below `min`), crowding towards
 * both ends (Chebyshev–Lobatto spacing). The first point is used as computed, which may differ
 * from `min` in its last digit.
 */
export function cosineSweep(min: number, max: number, n: number): number[] {
  if (!(n >= 2)) throw new RangeError('Sweep requires at least 2 points');
  const mid = (min + max) / 2;
  const half = (max - min) / 2;
  return Array.from({ length: n }, (_, i) => mid - half * Math.cos((Math.PI * i) / (n - 1)));
}

/** The cosine sweep from 0 to `limit` without its 0 point: n - 1 points. */
export function sweepFromZero(limit: number, n: number): number[] {
  return cosineSweep(0, limit, n).slice(1);
}
