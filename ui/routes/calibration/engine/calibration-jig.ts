import type { RelayBoardClient } from './bench/relay-board';
import { relayNumber } from './jig-relays';

export type JigBoard = Pick<RelayBoardClient, 'open' | 'close' | 'set' | 'openAll'>;
export type CurrentCalibre = 'high' | 'low';

const VOLTMETER_SELECT = relayNumber('VOLTMETER_SELECT');
const PSU_POSITIVE_SWITCH = relayNumber('PSU_POSITIVE_SWITCH');
const POL_1 = relayNumber('POL_1');
const POL_2 = relayNumber('POL_2');
const C_COM = relayNumber('C_COM');
const DUT_PWR = relayNumber('DUT_PWR');
const CURRENT_CALIBRE = relayNumber('CURRENT_CALIBRE');
const LOAD = relayNumber('LOAD');

/**
 * Routes the unit's pins, outputs and contacts and the bench supply to the meter. Routing
 * closes the channel's own relay before the shared one; releasing opens the shared one first,
 * so a shared path never joins two channels. Every failure is raised at once.
 */
export class CalibrationJig {
  readonly board: JigBoard;
  /** Errs towards "inverted": raised before either polarity relay moves. */
  polarityInverted = false;

  constructor(board: JigBoard) {
    this.board = board;
  }

  isPolarityInverted(): boolean {
    return this.polarityInverted;
  }

  async safeReset(): Promise<void> {
    await this.board.openAll();
    this.polarityInverted = false;
  }

  async setPsuPositiveConnected(on: boolean): Promise<void> {
    await this.board.set(PSU_POSITIVE_SWITCH, on);
  }

  async routeDacToVoltmeter(channel: number): Promise<void> {
    await this.#routeChannel(channel);
  }

  async disconnectDac(channel: number): Promise<void> {
    await this.#releaseChannel(channel);
  }

  async routePsuToChannelWithVoltmeter(channel: number): Promise<void> {
    await this.#routeChannel(channel);
  }

  async disconnectChannel(channel: number): Promise<void> {
    await this.#releaseChannel(channel);
  }

  async setPolarity(inverted: boolean): Promise<void> {
    if (inverted) this.polarityInverted = true;
    await this.board.set(POL_1, inverted);
    await this.board.set(POL_2, inverted);
    this.polarityInverted = inverted;
  }

  async routeDutPwrToVoltmeter(): Promise<void> {
    await this.board.open(VOLTMETER_SELECT);
    await this.board.open(LOAD);
  }

  async routeDutPwrToCurrent(calibre: CurrentCalibre, load: boolean): Promise<void> {
    await this.board.close(DUT_PWR);
    await this.setCurrentCalibre(calibre);
    await this.setLoad(load);
  }

  async routeDryContactToCurrent(relay: number): Promise<void> {
    await this.board.close(relayNumber(`C${relay}`));
    await this.board.close(C_COM);
  }

  async disconnectDryContact(relay: number): Promise<void> {
    await this.board.open(C_COM);
    await this.board.open(relayNumber(`C${relay}`));
  }

  async setLoad(on: boolean): Promise<void> {
    await this.board.set(LOAD, on);
  }

  async setCurrentCalibre(calibre: CurrentCalibre): Promise<void> {
    await this.board.set(CURRENT_CALIBRE, calibre === 'high');
  }

  async #routeChannel(channel: number): Promise<void> {
    await this.board.close(relayNumber(`DA${channel}`));
    await this.board.close(VOLTMETER_SELECT);
  }

  async #releaseChannel(channel: number): Promise<void> {
    await this.board.open(VOLTMETER_SELECT);
    await this.board.open(relayNumber(`DA${channel}`));
  }
}
