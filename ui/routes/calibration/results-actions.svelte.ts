import type { DeviceClient } from '$lib/device';
import { call } from '$lib/host';
import { save, type SaveDialogOptions } from '$lib/host/dialog';
import { writeTextFile } from '$lib/host/fs';
import type { CalibrationResults } from '$lib/stores/calibration-results';
import { systemClock, type Clock } from '$lib/utils/clock';
import { errorOrNameText } from '$lib/utils/error-text';
import { buildCalibrationDocument, calibrationVerdict } from './calibration-document';

export type LogLevel = 'info' | 'warn' | 'error';

/** What the actions read from and write to the run's record. */
export interface ResultsRun {
  readonly results: CalibrationResults | null;
  /** Serial number of the unit the results were measured on, when known. */
  readonly measuredSerial: string | null;
  error: string | null;
  log(level: LogLevel, message: string): void;
  /**
   * A check that holds while the record is the one an action started on, and turns false once
   * it is reset ("New Calibration", a new run): an action's late outcome belongs to no other.
   */
  watch(): () => boolean;
}

export interface ResultsActionsDeps {
  /** The unit selected in the shell at the moment an action starts. */
  selected: () => DeviceClient | undefined;
  clock?: Clock;
  saveDialog?: (options: SaveDialogOptions) => Promise<string | null>;
  writeText?: (path: string, text: string) => Promise<void>;
}

export const uploadBlockedText =
  'Calibration upload blocked: relay or USB pass/fail tests failed. Fix hardware and rerun calibration before uploading.';

/** Why results measured on `measured` must not go to or be reported for `selected`. */
export function otherUnitText(measured: string, selected: string): string {
  return `These results were measured on unit ${measured}, not on the selected unit ${selected}. Select unit ${measured} to save, upload or print its report.`;
}

/**
 * Save, upload and test report of a completed run. Each action has its own flag, which also
 * keeps a second click from starting it again while it runs.
 */
export class ResultsActions {
  saving = $state(false);
  uploading = $state(false);
  generating = $state(false);

  readonly #clock: Clock;
  readonly #saveDialog: (options: SaveDialogOptions) => Promise<string | null>;
  readonly #writeText: (path: string, text: string) => Promise<void>;

  constructor(
    private readonly run: ResultsRun,
    private readonly deps: ResultsActionsDeps,
  ) {
    this.#clock = deps.clock ?? systemClock;
    this.#saveDialog = deps.saveDialog ?? save;
    this.#writeText = deps.writeText ?? writeTextFile;
  }

  /** The refusal text while the selected unit is not the one measured, else undefined. */
  otherUnit(unit = this.deps.selected()): string | undefined {
    const measured = this.run.measuredSerial;
    if (!unit || measured === null || unit.info.serial_number === measured) return undefined;
    return otherUnitText(measured, unit.info.serial_number);
  }

  async saveReport(): Promise<void> {
    const results = this.run.results;
    const unit = this.deps.selected();
    if (!results || !unit || this.saving) return;
    if (this.#refusedForOtherUnit(unit)) return;
    this.saving = true;
    const log = this.#logFor(this.run.watch());
    try {
      const now = this.#clock.now();
      const document = buildCalibrationDocument(snapshot(results), unit.info, new Date(now));
      const path = await this.#saveDialog({
        defaultPath: `calibration_${unit.info.serial_number}_${now}.json`,
        filters: [{ name: 'JSON', extensions: ['json'] }],
      });
      if (path) {
        await this.#writeText(path, JSON.stringify(document, null, 2));
        log('info', `Report saved to ${path}`);
      }
    } catch (error) {
      log('error', `Failed to save report: ${errorOrNameText(error)}`);
    } finally {
      this.saving = false;
    }
  }

  async upload(): Promise<void> {
    const results = this.run.results;
    const unit = this.deps.selected();
    if (!results || !unit || this.uploading) return;
    if (this.#refusedForOtherUnit(unit)) return;
    if (calibrationVerdict(results) === 'fail') {
      this.run.error = uploadBlockedText;
      this.run.log('error', uploadBlockedText);
      return;
    }
    this.uploading = true;
    this.run.error = null;
    const current = this.run.watch();
    const log = this.#logFor(current);
    try {
      const document = buildCalibrationDocument(
        snapshot(results),
        unit.info,
        new Date(this.#clock.now()),
      );
      await unit.management.set_calibration(document);
      await unit.management.enable_calibration();
      log('info', 'Calibration uploaded to KX4800 and corrections enabled');
    } catch (error) {
      const text = `Failed to upload calibration to KX4800: ${errorOrNameText(error)}`;
      if (current()) this.run.error = text;
      log('error', text);
    } finally {
      this.uploading = false;
    }
  }

  async printTestReport(): Promise<void> {
    const unit = this.deps.selected();
    if (!unit || this.generating) return;
    if (this.#refusedForOtherUnit(unit)) return;
    this.generating = true;
    const log = this.#logFor(this.run.watch());
    try {
      const { serial_number, firmware_version, hardware_version } = unit.info;
      const path = await this.#saveDialog({
        defaultPath: `test_report_${serial_number}_${this.#clock.now()}.pdf`,
        filters: [{ name: 'PDF', extensions: ['pdf'] }],
      });
      if (path) {
        await call('generate_calibration_report', {
          path,
          serialNumber: serial_number,
          firmwareRevision: firmware_version,
          hardwareRevision: `v${hardware_version ?? 1}`,
        });
        log('info', `Test report saved to ${path}`);
      }
    } catch (error) {
      log('error', `Failed to generate test report: ${errorOrNameText(error)}`);
    } finally {
      this.generating = false;
    }
  }

  /** The record's log while it is still the one `current` watches; afterwards nothing. */
  #logFor(current: () => boolean): (level: LogLevel, message: string) => void {
    return (level, message) => {
      if (current()) this.run.log(level, message);
    };
  }

  #refusedForOtherUnit(unit: DeviceClient): boolean {
    const refusal = this.otherUnit(unit);
    if (refusal) this.run.log('error', refusal);
    return refusal !== undefined;
  }
}

/** The plain record behind the store's reactive one, as it goes into a file or a request. */
function snapshot(results: CalibrationResults): CalibrationResults {
  return $state.snapshot(results) as CalibrationResults;
}
