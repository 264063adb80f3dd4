import * as v from 'valibot';
import { clientRangeError } from '../errors';
import {
  AnalogInConfig,
  AnalogOutConfig,
  AnalogPinState,
  DigitalInConfig,
  DigitalOutConfig,
  DigitalOutSettings,
  DigitalPinState,
  OpenDrainConfig,
  PinConfig,
  SyncAction,
  SyncState,
  type DigitalLevel,
} from '../records/pin';
import { validateArgument, type RequestFunction } from '../transport';

export interface Thresholds {
  vil: number;
  vih: number;
}

export interface OpenDrainSettings extends Thresholds {
  value: DigitalLevel;
}

/** A pin used as a digital input, output or open-drain output. */
export class DigitalPin {
  constructor(
    private readonly fetch: RequestFunction,
    readonly pin: number,
  ) {}

  private configure<T>(schema: v.GenericSchema<unknown, T>, config: unknown): Promise<T> {
    return this.fetch(`/gpio/${this.pin}/config`, {
      method: 'PATCH',
      json: validateArgument(schema, config),
      reply: schema,
    });
  }

  async configure_input(thresholds: Thresholds): Promise<DigitalInConfig> {
    return this.configure(DigitalInConfig, {
      ...thresholds,
      mode: 'digital',
      direction: 'input',
    });
  }

  /** Thresholds not given sit a quarter of the swing inside the output levels. */
  async configure_output(settings: DigitalOutSettings): Promise<DigitalOutConfig> {
    const { value, vol, voh, vil, vih } = validateArgument(DigitalOutSettings, settings);
    const quarter = (voh - vol) / 4;
    return this.configure(DigitalOutConfig, {
      mode: 'digital',
      direction: 'output',
      value,
      vol,
      voh,
      vil: vil ?? vol + quarter,
      vih: vih ?? voh - quarter,
    });
  }

  async configure_open_drain(settings: OpenDrainSettings): Promise<OpenDrainConfig> {
    return this.configure(OpenDrainConfig, {
      ...settings,
      mode: 'digital',
      direction: 'open_drain',
    });
  }

  async read(): Promise<boolean> {
    const state = await this.fetch(`/gpio/${this.pin}/state`, { reply: DigitalPinState });
    return state.value;
  }

  /** A number is sent as a level: 0 low, anything else high. */
  async write(level: DigitalLevel): Promise<boolean> {
    const state = await this.fetch(`/gpio/${this.pin}/state`, {
      method: 'PUT',
      json: validateArgument(DigitalPinState, { value: level }),
      reply: DigitalPinState,
    });
    return state.value;
  }
}

/** A pin used as an analog input or output (volts). */
export class AnalogPin {
  constructor(
    private readonly fetch: RequestFunction,
    readonly pin: number,
  ) {}

  configure_input(): Promise<AnalogInConfig> {
    return this.fetch(`/gpio/${this.pin}/config`, {
      method: 'PATCH',
      json: { mode: 'analog', direction: 'input' },
      reply: AnalogInConfig,
    });
  }

  async configure_output(volts: number): Promise<AnalogOutConfig> {
    return this.fetch(`/gpio/${this.pin}/config`, {
      method: 'PATCH',
      json: validateArgument(AnalogOutConfig, {
        mode: 'analog',
        direction: 'output',
        value: volts,
      }),
      reply: AnalogOutConfig,
    });
  }

  async read(): Promise<number> {
    const state = await this.fetch(`/gpio/${this.pin}/state`, { reply: AnalogPinState });
    return state.value;
  }

  /** Sent as given; the unit judges the level. */
  async write(volts: number): Promise<number> {
    const state = await this.fetch(`/gpio/${this.pin}/state`, {
      method: 'PUT',
      json: { value: volts },
      reply: AnalogPinState,
    });
    return state.value;
  }
}

/** The unit's I/O pins; `count` comes from the unit's capabilities when the handle is made. */
export class GpioApi {
  constructor(
    private readonly fetch: RequestFunction,
    readonly count: number,
  ) {}

  private isPin(pin: number): boolean {
    return pin >= 0 && pin < this.count;
  }

  private checked(pin: number): number {
    if (!this.isPin(pin)) throw clientRangeError('pin', pin, this.count);
    return pin;
  }

  reset(): Promise<void> {
    return this.fetch('/gpio/reset', { method: 'POST', reply: 'none' });
  }

  digital(pin: number): DigitalPin {
    return new DigitalPin(this.fetch, this.checked(pin));
  }

  analog(pin: number): AnalogPin {
    return new AnalogPin(this.fetch, this.checked(pin));
  }

  /** Holds pin updates until `release()`, so they take effect together. */
  hold(): Promise<SyncAction> {
    return this.sync('hold');
  }

  release(): Promise<SyncAction> {
    return this.sync('release');
  }

  private sync(action: SyncAction['action']): Promise<SyncAction> {
    return this.fetch('/gpio/sync', { method: 'POST', json: { action }, reply: SyncAction });
  }

  async read_config(pin: number): Promise<PinConfig> {
    if (!this.isPin(pin)) throw clientRangeError('pin-config', pin, this.count);
    return this.fetch(`/gpio/${pin}/config`, { reply: PinConfig });
  }

  read_sync(): Promise<SyncState> {
    return this.fetch('/gpio/sync', { reply: SyncState });
  }
}
