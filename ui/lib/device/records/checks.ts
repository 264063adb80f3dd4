import * as v from 'valibot';

// Building blocks shared by the unit's records.

export const finite = () => v.pipe(v.number(), v.finite());

/** A finite number greater than 0 (the smallest positive double is the lower limit). */
export const positive = () => v.pipe(v.number(), v.finite(), v.minValue(5e-324));

export const atLeast = (min: number) => v.pipe(v.number(), v.minValue(min));

export const between = (min: number, max: number) =>
  v.pipe(v.number(), v.minValue(min), v.maxValue(max));

export const integerBetween = (min: number, max: number) =>
  v.pipe(v.number(), v.integer(), v.minValue(min), v.maxValue(max));
