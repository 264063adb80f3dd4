import { hostPort, type DeviceClient, type KX4800Device } from '$lib/device';

const numberedSuffix = /-\d{1,3}$/;

/** Drops one "-N" (1 to 3 digits) that multicast DNS may add to a name it saw again. */
export function stripHostnameSuffix(hostname: string): string {
  return hostname.replace(numberedSuffix, '');
}

/** Whether an announced record is the unit behind a handle (the suffix is stripped on the record's side only). */
export function recordMatches(record: KX4800Device, device: DeviceClient): boolean {
  const own = device.info.hostname;
  return own === record.hostname || own === stripHostnameSuffix(record.hostname);
}

/** The addresses at which a record is tried, in order and without repeats. */
export function discoveryAddresses(record: KX4800Device): string[] {
  const names = [...record.ips, `${record.hostname}.local`];
  const stripped = stripHostnameSuffix(record.hostname);
  if (stripped !== record.hostname) names.push(`${stripped}.local`);
  return [...new Set(names.map((name) => hostPort(name, record.port)))];
}
