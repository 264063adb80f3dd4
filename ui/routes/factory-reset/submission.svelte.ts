import type { DeviceClient } from '$lib/device';
import { deviceStore, type DeviceStore } from '$lib/stores/devices.svelte';
import type { Clock } from '$lib/utils/clock';
import { errorMessage } from '$lib/utils/error-text';
import { adoptVerifiedDevice } from './adopt';
import { sendFactoryReset } from './reset-request';
import { expectedHostname, validateSerial } from './serial';
import { waitForReturn } from './watchers';

export type ResetState = 'idle' | 'submitting' | 'rebooting' | 'verified' | 'failed';

export interface SubmissionDeps {
  store?: DeviceStore;
  clock?: Clock;
  fetch?: typeof fetch;
  /** Opens a unit address read-only; the unit client library's unless replaced. */
  open?: (address: string) => Promise<DeviceClient>;
}

export const noUnitSelected =
  'Select the device to factory reset before scanning or submitting a serial number.';

/** The form and its submission, fresh for every visit of the page. */
export class FactoryResetForm {
  input = $state('');
  state = $state<ResetState>('idle');
  error = $state<string | undefined>(undefined);
  /** The `host` of the unit selected at the last accepted submission. */
  requestHost = $state<string | undefined>(undefined);
  submittedSerial = $state<string | undefined>(undefined);
  expectedHostname = $state<string | undefined>(undefined);
  verifiedDevice = $state.raw<DeviceClient | undefined>(undefined);

  readonly store: DeviceStore;

  check = $derived(validateSerial(this.input));
  preview = $derived(this.check.valid ? expectedHostname(this.check.serial) : undefined);
  /** True while the text is non-empty and not a serial number. */
  invalid = $derived(this.input.trim() !== '' && !this.check.valid);
  busy = $derived(this.state === 'submitting' || this.state === 'rebooting');
  showTarget = $derived(this.state !== 'idle' && this.requestHost !== undefined);
  canSubmit = $derived.by(
    () =>
      this.store.selected !== undefined &&
      this.check.valid &&
      (this.state === 'idle' || this.state === 'failed'),
  );

  constructor(readonly deps: SubmissionDeps = {}) {
    this.store = deps.store ?? deviceStore;
  }
}

/**
 * The form's submit handler (a scanner's Enter raises it too). The submission is not tied to
 * the page: leaving it lets the request and the watchers run on, and a unit found later is
 * still adopted into the device store.
 */
export async function submitFactoryReset(form: FactoryResetForm, event?: Event): Promise<void> {
  event?.preventDefault();
  if (form.state !== 'idle' && form.state !== 'failed') return;
  const { store, deps } = form;
  const check = validateSerial(form.input);
  if (!check.valid) {
    form.state = 'failed';
    form.error = check.message;
    return;
  }
  const selected = store.selected;
  if (!selected) {
    form.state = 'failed';
    form.error = noUnitSelected;
    return;
  }
  const requestHost = selected.host;
  const serial = check.serial;
  const hostname = expectedHostname(serial);
  form.requestHost = requestHost;
  form.submittedSerial = serial;
  form.expectedHostname = hostname;
  form.verifiedDevice = undefined;
  form.error = undefined;
  form.state = 'submitting';
  try {
    await sendFactoryReset(requestHost, serial, { clock: deps.clock, fetch: deps.fetch });
    form.state = 'rebooting';
    const unit = await waitForReturn(hostname, serial, {
      open: deps.open,
      store,
      ignoredDevice: store.selected,
      clock: deps.clock,
    });
    form.verifiedDevice = unit;
    adoptVerifiedDevice(unit, requestHost, hostname, store);
    form.state = 'verified';
  } catch (error) {
    form.state = 'failed';
    form.error = errorMessage(error);
  }
}
