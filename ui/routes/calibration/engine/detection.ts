import { call } from '$lib/host/commands';
import { Bk2831eMeter } from './bench/bk2831e-meter';
import { Hm310pSupply } from './bench/hm310p-supply';
import { RelayBoardClient } from './bench/relay-board';
import type { PhaseReporter } from './reporter';

export const RELAY_BOARD_PORT_PREFIX = '/dev/ttyACM';
export const USB_SERIAL_PORT_PREFIX = '/dev/ttyUSB';

export interface ProbeResult<D> {
  device: D;
  portPath: string;
}

export interface Instruments<U> {
  kx4800: U;
  dmm: Bk2831eMeter;
  psu: Hm310pSupply;
  board: RelayBoardClient;
}

/**
 * Tries the ports one at a time in list order; the first that connects wins. A connect keeps
 * an instrument only once it identified itself, so a port holding something else just fails.
 */
export async function probePorts<D>(
  ports: readonly string[],
  connect: (port: string) => Promise<D>,
): Promise<ProbeResult<D>> {
  for (const port of ports) {
    try {
      return { device: await connect(port), portPath: port };
    } catch {
      // The next port may hold the instrument.
    }
  }
  throw new Error(`No device responded. Scanned: ${ports.join(', ')}`);
}

/**
 * Finds the relay board, the supply and the meter on the computer's serial ports. On a
 * failure the instruments already connected are disconnected again before it is raised.
 */
export async function connectInstruments<U>(
  unit: U,
  reporter: PhaseReporter,
): Promise<Instruments<U>> {
  const announce = (text: string) => {
    reporter.message(text);
    reporter.log('info', text);
  };
  const release = async (device: { disconnect(): Promise<void> }, failure: string) => {
    try {
      await device.disconnect();
    } catch {
      reporter.log('warn', failure);
    }
  };

  announce('Detecting relay board...');
  let board: RelayBoardClient;
  try {
    const ports = await call('list_serial_ports', { prefix: RELAY_BOARD_PORT_PREFIX });
    board = (await probePorts(ports, RelayBoardClient.create)).device;
  } catch (error) {
    reporter.log('error', 'Relay board not found');
    throw error;
  }
  reporter.log('info', 'Relay board connected');

  announce('Detecting HM310P power supply...');
  let supply: ProbeResult<Hm310pSupply>;
  try {
    const ports = await call('list_serial_ports', { prefix: USB_SERIAL_PORT_PREFIX });
    supply = await probePorts(ports, Hm310pSupply.create);
  } catch (error) {
    reporter.log('error', 'HM310P power supply not found');
    reporter.log('warn', 'Disconnecting relay board after HM310P probe failure');
    await release(board, 'Failed to disconnect relay board during HM310P probe cleanup');
    throw error;
  }
  const psu = supply.device;
  reporter.log('info', 'HM310P power supply connected');

  announce('Detecting BK Precision 2831E multimeter...');
  let dmm: Bk2831eMeter;
  try {
    // Listed again: the supply's port is taken, and the listing may have changed meanwhile.
    const ports = await call('list_serial_ports', { prefix: USB_SERIAL_PORT_PREFIX });
    dmm = (
      await probePorts(
        ports.filter((port) => port !== supply.portPath),
        Bk2831eMeter.create,
      )
    ).device;
  } catch (error) {
    reporter.log('error', 'BK2831E multimeter not found');
    reporter.log('warn', 'Disconnecting relay board and PSU after BK2831E probe failure');
    await release(board, 'Failed to disconnect relay board during BK2831E probe cleanup');
    await release(psu, 'Failed to disconnect PSU during BK2831E probe cleanup');
    throw error;
  }
  reporter.log('info', 'BK2831E multimeter connected');
  reporter.log('info', 'All instruments connected');
  return { kx4800: unit, dmm, psu, board };
}
