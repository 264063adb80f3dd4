import { InstrumentError } from './errors';
import { CALIBRATION_SETTINGS } from './settings';

/** Ends the run when the meter is further than the gross limit from the expected voltage. */
export function checkGrossVoltage(measured: number, expected: number): void {
  const limit = CALIBRATION_SETTINGS.abort.gross_error_absolute;
  const error = Math.abs(measured - expected);
  if (error > limit) {
    throw new InstrumentError(
      `Gross error: expected ~${expected.toFixed(3)}V, measured ${measured.toFixed(3)}V ` +
        `(error=${error.toFixed(3)}V, limit=${limit}V)`,
    );
  }
}

/** Ends the run when a current is further than `limit` from the expected one. */
export function checkGrossCurrent(measured: number, expected: number, limit: number): void {
  const error = Math.abs(measured - expected);
  if (error > limit) {
    throw new InstrumentError(
      `Gross current error: expected ~${expected.toFixed(3)}A, measured ${measured.toFixed(3)}A ` +
        `(error=${error.toFixed(3)}A, limit=${limit}A)`,
    );
  }
}
