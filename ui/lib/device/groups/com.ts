import * as v from 'valibot';
import {
  ByteData,
  CanConfig,
  CanConfigChange,
  CanFrame,
  I2cConfig,
  I2cConfigChange,
  I2cRead,
  I2cWrite,
  Rs232Config,
  Rs232ConfigChange,
  Rs485Config,
  Rs485ConfigChange,
  SpiConfig,
  SpiConfigChange,
  UartConfig,
  UartConfigChange,
  UsbHostState,
  type ByteDataInput,
  type CanFrameInput,
} from '../records/bus';
import { validateArgument, type RequestFunction } from '../transport';

type Schema<T> = v.GenericSchema<unknown, T>;

/** A bus whose configuration can be changed; `Config` is its full record. */
class ConfiguredBus<Config extends { enabled: boolean }, Change extends { enabled?: boolean }> {
  constructor(
    protected readonly fetch: RequestFunction,
    protected readonly path: string,
    private readonly config: Schema<Config>,
    private readonly change: Schema<unknown>,
  ) {}

  /** Sends only the keys given; the unit answers with the whole configuration. */
  async configure(changes: Change): Promise<Config> {
    return this.fetch(`${this.path}/config`, {
      method: 'PATCH',
      json: validateArgument(this.change, changes),
      reply: this.config,
    });
  }

  enable(changes: Change = {} as Change): Promise<Config> {
    return this.configure({ ...changes, enabled: true });
  }

  disable(): Promise<Config> {
    return this.configure({ enabled: false } as Change);
  }
}

/** A bus that can receive on its own, reported by the event stream. */
class ReceivingBus<
  Config extends { enabled: boolean },
  Change extends { enabled?: boolean },
> extends ConfiguredBus<Config, Change> {
  start_rx(): Promise<void> {
    return this.fetch(`${this.path}/start_rx`, { method: 'POST', reply: 'none' });
  }

  stop_rx(): Promise<void> {
    return this.fetch(`${this.path}/stop_rx`, { method: 'POST', reply: 'none' });
  }
}

export class CanBus extends ReceivingBus<CanConfig, CanConfigChange> {
  /** One frame gives back one frame; a list gives back a list. */
  tx(frame: CanFrameInput): Promise<CanFrame>;
  tx(frames: CanFrameInput[]): Promise<CanFrame[]>;
  async tx(frames: CanFrameInput | CanFrameInput[]): Promise<CanFrame | CanFrame[]> {
    const schema: Schema<CanFrame | CanFrame[]> = Array.isArray(frames)
      ? v.array(CanFrame)
      : CanFrame;
    return this.fetch(`${this.path}/write`, {
      method: 'POST',
      json: validateArgument(schema, frames),
      reply: schema,
    });
  }

  rx(): Promise<CanFrame[]> {
    return this.fetch(`${this.path}/read`, { reply: v.array(CanFrame) });
  }
}

/** RS-232, RS-485 and UART: bytes out, bytes in. */
export class SerialBus<
  Config extends { enabled: boolean },
  Change extends { enabled?: boolean },
> extends ReceivingBus<Config, Change> {
  /** A text is sent as its bytes; the unit answers with what it wrote. */
  async tx(data: ByteDataInput): Promise<number[]> {
    return this.fetch(`${this.path}/write`, {
      method: 'POST',
      json: validateArgument(ByteData, data),
      reply: ByteData,
    });
  }

  rx(): Promise<number[]> {
    return this.fetch(`${this.path}/read`, { reply: ByteData });
  }
}

export class SpiBus extends ConfiguredBus<SpiConfig, SpiConfigChange> {
  /** Writes the bytes and gives back those read meanwhile. */
  async trx(data: ByteDataInput): Promise<number[]> {
    return this.fetch(`${this.path}/write_read`, {
      method: 'POST',
      json: validateArgument(ByteData, data),
      reply: ByteData,
    });
  }
}

/** The leading decimal integer of a text, or NaN. */
async function decimalReply(response: Response): Promise<number> {
  return Number.parseInt(await response.text(), 10);
}

export class I2cBus extends ConfiguredBus<I2cConfig, I2cConfigChange> {
  async tx(write: I2cWrite): Promise<number> {
    return this.fetch(`${this.path}/write`, {
      method: 'POST',
      json: validateArgument(I2cWrite, write),
      reply: decimalReply,
    });
  }

  async rx(read: I2cRead): Promise<number[]> {
    return this.fetch(`${this.path}/read`, {
      method: 'POST',
      json: validateArgument(I2cRead, read),
      reply: ByteData,
    });
  }
}

export class UsbHostPort {
  constructor(
    private readonly fetch: RequestFunction,
    private readonly path: string,
  ) {}

  /** The devices enumerated on the port. */
  state(): Promise<UsbHostState> {
    return this.fetch(`${this.path}/state`, { reply: UsbHostState });
  }
}

/** Communication buses and USB host ports; every call makes a new handle. */
export class ComApi {
  constructor(private readonly fetch: RequestFunction) {}

  reset(): Promise<void> {
    return this.fetch('/com/reset', { method: 'POST', reply: 'none' });
  }

  can(id: number): CanBus {
    return new CanBus(this.fetch, `/com/can/${id}`, CanConfig, CanConfigChange);
  }

  rs232(id: number): SerialBus<Rs232Config, Rs232ConfigChange> {
    return new SerialBus(this.fetch, `/com/rs232/${id}`, Rs232Config, Rs232ConfigChange);
  }

  rs485(id: number): SerialBus<Rs485Config, Rs485ConfigChange> {
    return new SerialBus(this.fetch, `/com/rs485/${id}`, Rs485Config, Rs485ConfigChange);
  }

  uart(id: number): SerialBus<UartConfig, UartConfigChange> {
    return new SerialBus(this.fetch, `/com/uart/${id}`, UartConfig, UartConfigChange);
  }

  spi(id: number): SpiBus {
    return new SpiBus(this.fetch, `/com/spi/${id}`, SpiConfig, SpiConfigChange);
  }

  i2c(id: number): I2cBus {
    return new I2cBus(this.fetch, `/com/i2c/${id}`, I2cConfig, I2cConfigChange);
  }

  usb(id: number): UsbHostPort {
    return new UsbHostPort(this.fetch, `/com/usb/${id}`);
  }
}
