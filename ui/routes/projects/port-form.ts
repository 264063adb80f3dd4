import type { PortMapping } from '$lib/device';

const lowestPort = 1;
const highestPort = 65535;

function portNumber(text: string): number | undefined {
  if (!/^[0-9]+$/.test(text)) return undefined;
  const port = Number(text);
  return port >= lowestPort && port <= highestPort ? port : undefined;
}

/** The mapping the add form describes, or the first thing wrong with it. */
export function newMapping(
  hostText: string,
  containerText: string,
  proto: PortMapping['proto'],
  mappings: readonly PortMapping[],
): { mapping: PortMapping } | { error: string } {
  const hostTrimmed = hostText.trim();
  const containerTrimmed = containerText.trim();
  if (hostTrimmed === '' || containerTrimmed === '') {
    return { error: 'Host and container ports are both required.' };
  }
  const host = portNumber(hostTrimmed);
  if (host === undefined) return { error: 'Host port must be a number from 1 to 65535.' };
  const container = portNumber(containerTrimmed);
  if (container === undefined) {
    return { error: 'Container port must be a number from 1 to 65535.' };
  }
  if (mappings.some((m) => m.host === host)) {
    return { error: `Host port ${hostTrimmed} is already mapped.` };
  }
  return { mapping: { host, container, proto } };
}
