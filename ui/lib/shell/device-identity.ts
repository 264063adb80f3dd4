import type { DeviceClient } from '$lib/device';

const serialLength = 13;
const earlyRevisionPrefix = '5829147';
const lastEarlyUnitNumber = 7;

/** "KX4816Q #000123": the model and the unit part of the serial number. */
export function deviceLabel(device: DeviceClient): string {
  return `${device.info.model} #${device.info.serial_number.slice(-6)}`;
}

/** Units 1 to 7 of the first production run, whose I/Os float for a while after power-up. */
export function isEarlyRevision(device: DeviceClient): boolean {
  const serial = device.info.serial_number;
  if (serial.length !== serialLength || !serial.startsWith(earlyRevisionPrefix)) return false;
  const unitPart = serial.slice(-6);
  if (!/^\d{6}$/.test(unitPart)) return false;
  const unit = Number(unitPart);
  return unit >= 1 && unit <= lastEarlyUnitNumber;
}

/** A TLS failure that usually means the computer's clock is wrong. */
export function isCertificateTimeError(message: string): boolean {
  const text = message.toLowerCase();
  return text.includes('certificate is not yet valid') || text.includes('certificate has expired');
}
