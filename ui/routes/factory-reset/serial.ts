/** Model prefixes (the first 7 digits of a serial number) and the model each names. */
export const MODEL_PREFIXES: Readonly<Record<string, string>> = { '5829147': 'KX4816Q' };

const serialLength = 13;
const prefixLength = 7;

export type SerialCheck = { valid: true; serial: string } | { valid: false; message: string };

/** Checks a scanned or typed serial number; blanks at either end do not count. */
export function validateSerial(text: string): SerialCheck {
  const serial = text.trim();
  if (serial.length !== serialLength) {
    return {
      valid: false,
      message: 'Serial number must be exactly 13 digits: 7-digit model prefix + 6-digit serial.',
    };
  }
  if (!/^[0-9]+$/.test(serial)) {
    return { valid: false, message: 'Serial number must contain only digits.' };
  }
  const prefix = serial.slice(0, prefixLength);
  if (!Object.hasOwn(MODEL_PREFIXES, prefix)) {
    return {
      valid: false,
      message: `Unknown model prefix ${prefix}. Known prefix: 5829147 (KX4816Q).`,
    };
  }
  return { valid: true, serial };
}

/** The host name a unit takes once reset to `serial`: model, "-" and the unit part. */
export function expectedHostname(serial: string): string {
  const check = validateSerial(serial);
  if (!check.valid) throw new Error(check.message);
  const model = MODEL_PREFIXES[check.serial.slice(0, prefixLength)];
  return `${model}-${check.serial.slice(prefixLength)}`;
}
