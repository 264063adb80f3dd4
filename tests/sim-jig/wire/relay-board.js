// @ts-check
// The jig's relay controller as it talks on its serial line: every command line is echoed,
// then answered; "id" gives the identity, "r<n> <0|1>" opens or closes relay n on the jig.
import { lineSplitter } from './lines.js';

/** @typedef {{ set(n: number, closed: boolean): void }} RelayBoardSide */

export const relayBoardIdentity = 'KX4800-RELAY-CONTROLLER 1.0';

/**
 * @param {RelayBoardSide} board
 * @param {{ identity?: string, lineEnd?: string }} [options]
 * @returns {{ receive(bytes: Buffer): Buffer[] }} what to send back, chunk by chunk
 */
export function relayBoardWire(board, { identity = relayBoardIdentity, lineEnd = '\r\n' } = {}) {
  const lines = lineSplitter();
  /** @param {string} line */
  const answer = (line) => {
    if (line === 'id') return identity;
    const command = /^r(\d+) ([01])$/.exec(line);
    if (!command) return 'ERR unknown command';
    const relay = Number(command[1]);
    if (relay > 49) return 'ERR unknown command';
    board.set(relay, command[2] === '1');
    return 'OK';
  };
  return {
    receive: (bytes) =>
      lines(bytes).flatMap((line) => [
        Buffer.from(line + lineEnd, 'latin1'),
        Buffer.from(answer(line) + lineEnd, 'latin1'),
      ]),
  };
}
