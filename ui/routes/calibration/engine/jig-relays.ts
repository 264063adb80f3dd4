/** Relay numbers of the jig, as the relay board counts them. */
function buildRelayMap(): Readonly<Record<string, number>> {
  const map: Record<string, number> = {};
  // The analog channels are wired alternately: 0..15 on the even relays, 16..31 on the odd ones.
  for (let n = 0; n < 16; n++) map[`DA${n}`] = 2 * n;
  for (let n = 16; n < 32; n++) map[`DA${n}`] = 2 * (n - 16) + 1;
  for (let n = 0; n < 8; n++) map[`C${n}`] = 32 + n;
  Object.assign(map, {
    C_COM: 40,
    USB1: 41,
    USB2: 42,
    DUT_PWR: 43,
    CURRENT_CALIBRE: 44,
    LOAD: 45,
    POL_1: 46,
    POL_2: 47,
    VOLTMETER_SELECT: 48,
    PSU_POSITIVE_SWITCH: 49,
  });
  return Object.freeze(map);
}

export const JIG_RELAYS = buildRelayMap();

/** The board's number of a named jig relay. */
export function relayNumber(name: string): number {
  const number = Object.hasOwn(JIG_RELAYS, name) ? JIG_RELAYS[name] : undefined;
  if (number === undefined) throw new Error(`Unknown relay: ${name}`);
  return number;
}
