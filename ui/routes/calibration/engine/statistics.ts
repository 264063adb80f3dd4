import type { ErrorStats, Point } from '$lib/stores/calibration-results';

/** What a point's meter reading is compared with: its unit reading when it has one, else its set point. */
const defaultValue = (point: Point) => point.reading ?? point.set;

/** Largest and mean absolute error of the points (at least one) against the meter. */
export function errorStats<P extends Point>(
  points: readonly P[],
  value: (point: P) => number = defaultValue,
): ErrorStats {
  let max = 0;
  let sum = 0;
  for (const point of points) {
    const error = Math.abs(value(point) - point.measured);
    max = Math.max(max, error);
    sum += error;
  }
  return { max_error: max, avg_error: sum / points.length };
}

export function channelResult<P extends Point>(
  channel: number,
  points: P[],
  value?: (point: P) => number,
): { channel: number; points: P[] } & ErrorStats {
  return { channel, points, ...errorStats(points, value) };
}
