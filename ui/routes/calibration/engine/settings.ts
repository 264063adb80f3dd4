/** The fixed settings of a calibration run, shared by the phases and the measurement routines. */
export const CALIBRATION_SETTINGS = {
  /** Points per sweep. */
  sweep: {
    dac: 50,
    adcPositive: 50,
    adcNegative: 50,
    dutPsuVoltage: 50,
    // One point with the output off, then 49 swept points.
    dutPsuCurrent: 50,
    // Each relay 0 sweep drops its 0 A point, so 49 points are measured.
    relay0Forward: 50,
    relay0Reverse: 50,
  },
  tolerance: {
    /** Volts from 5 V within which a USB port passes (inclusive). */
    usb_voltage_tolerance: 0.25,
    /** Amperes a closed relay contact must carry at least. */
    relay_min_closed_current: 0.05,
    /** Amperes an open relay contact may carry at most. */
    relay_max_open_current: 0.001,
  },
  abort: {
    /** Volts: limit of the gross voltage check. */
    gross_error_absolute: 1,
    /** Amperes: limit the phases give the gross current check. */
    current_gross_error_absolute: 0.15,
  },
  measurement: {
    /** Defaults of an averaged unit reading. */
    kx4800: { samples: 8, intervalMs: 1 },
  },
  /** Volts on the supply during the relay contact test. */
  relay_test_voltage: 1,
  /** Amperes at the end of both relay 0 sweeps. */
  relay0MaxCurrent: 0.4,
} as const;
