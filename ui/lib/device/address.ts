/** One unit found by discovery, as the core reports it. */
export interface KX4800Device {
  ips: string[];
  hostname: string;
  port: number;
}

export const defaultPort = 8080;
const fallbackPort = 80;

function colonCount(text: string): number {
  return text.split(':').length - 1;
}

/** The address with a port: 8080 unless given (0 counts as none); bare IPv6 gets brackets. */
export function hostPort(address: string, port?: number): string {
  const p = port || defaultPort;
  if (address.startsWith('[')) return address.includes(']:') ? address : `${address}:${p}`;
  const colons = colonCount(address);
  if (colons === 0) return `${address}:${p}`;
  if (colons === 1) return address;
  return `[${address}]:${p}`;
}

/** The address without its port and without IPv6 brackets. */
export function hostOnly(address: string): string {
  if (address.startsWith('[')) {
    const end = address.indexOf(']');
    return end < 0 ? address : address.slice(1, end);
  }
  return colonCount(address) === 1 ? address.slice(0, address.indexOf(':')) : address;
}

/** Where a unit may be found again after it restarted, best guess first, without repeats. */
export function candidateAddresses(address: string, device?: KX4800Device): string[] {
  const candidates = [
    ...(device?.ips.map((ip) => hostPort(ip, device.port)) ?? []),
    hostPort(address),
    hostPort(hostOnly(address)),
    hostPort(hostOnly(address), fallbackPort),
  ];
  return [...new Set(candidates)];
}
