import type { Hm310pStatus } from '$lib/host/core-records';
import type { Hm310pSupply } from './bench/hm310p-supply';
import type { CalibrationJig } from './calibration-jig';

/** Over-current protection of the supply, amperes: normally, and while a channel is swept. */
export const NORMAL_OCP_AMPS = 2;
export const LOW_OCP_AMPS = 0.1;

export type SupplyHandle = Pick<
  Hm310pSupply,
  | 'setVoltage'
  | 'setCurrent'
  | 'setOcp'
  | 'setOcpEnabled'
  | 'setOutput'
  | 'getStatus'
  | 'disconnect'
>;

/** The bench supply as the phases use it: its positive output reaches the jig only while on. */
export class JigGuardedPsu {
  readonly psu: SupplyHandle;
  readonly jig: Pick<CalibrationJig, 'setPsuPositiveConnected'>;

  constructor(psu: SupplyHandle, jig: Pick<CalibrationJig, 'setPsuPositiveConnected'>) {
    this.psu = psu;
    this.jig = jig;
  }

  async setOutput(on: boolean): Promise<void> {
    if (on) {
      await this.jig.setPsuPositiveConnected(true);
      try {
        await this.psu.setOutput(true);
      } catch (error) {
        await this.jig.setPsuPositiveConnected(false).catch(() => {});
        throw error;
      }
      return;
    }
    let supplyFailure: { error: unknown } | undefined;
    try {
      await this.psu.setOutput(false);
    } catch (error) {
      supplyFailure = { error };
    }
    try {
      await this.jig.setPsuPositiveConnected(false);
    } catch (relayError) {
      if (!supplyFailure) throw relayError;
      throw new AggregateError(
        [supplyFailure.error, relayError],
        'Failed to disable HM310P output and open relay 49',
      );
    }
    if (supplyFailure) throw supplyFailure.error;
  }

  setVoltage(volts: number): Promise<void> {
    return this.psu.setVoltage(volts);
  }

  setCurrent(amps: number): Promise<void> {
    return this.psu.setCurrent(amps);
  }

  setOcp(amps: number): Promise<void> {
    return this.psu.setOcp(amps);
  }

  setOcpEnabled(enabled: boolean): Promise<void> {
    return this.psu.setOcpEnabled(enabled);
  }

  getStatus(): Promise<Hm310pStatus> {
    return this.psu.getStatus();
  }

  disconnect(): Promise<void> {
    return this.psu.disconnect();
  }
}

/** Runs `step` with the supply's over-current protection lowered, restoring it in every case. */
export async function withLowOcp<T>(
  psu: Pick<SupplyHandle, 'setOcp'>,
  step: () => Promise<T>,
): Promise<T> {
  await psu.setOcp(LOW_OCP_AMPS);
  try {
    return await step();
  } finally {
    // A failure here replaces the step's outcome: the bench is not safe.
    await psu.setOcp(NORMAL_OCP_AMPS);
  }
}
