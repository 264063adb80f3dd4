// What a calibration run measured, as its phases hand it over. The field names are those of
// the unit's calibration document, so the record can go into it unchanged.

/** One measurement of a sweep: the set point, the bench meter, and the unit's own reading. */
export interface Point {
  set: number;
  measured: number;
  /** Absent where the unit reads nothing back (the DAC sweep). */
  reading?: number;
}

export interface ErrorStats {
  max_error: number;
  avg_error: number;
}

/** The points of one analog channel (or of relay 0's current) with their error statistics. */
export interface ChannelResult extends ErrorStats {
  channel: number;
  points: Point[];
}

export interface PointSeries extends ErrorStats {
  points: Point[];
}

export interface DutPsuResult {
  voltage: PointSeries;
  current: PointSeries & { load_ohms: number };
}

export type PassFail = 'pass' | 'fail';

export interface RelayResult {
  relay: number;
  test_voltage: number;
  closed_current: number;
  open_current: number;
  status: PassFail;
  /** Relay 0 only: its current calibration, forward points then reverse points. */
  calibration?: ChannelResult;
}

export interface UsbResult {
  port: number;
  status: PassFail;
  voltage: number;
}

/** Each key appears once its phase has completed. */
export interface CalibrationResults {
  dac?: ChannelResult[];
  adc_positive?: ChannelResult[];
  adc_negative?: ChannelResult[];
  dut_psu?: DutPsuResult;
  relays?: RelayResult[];
  usb?: UsbResult[];
}
