import { EventStream } from './events';
import { ComApi } from './groups/com';
import { GpioApi } from './groups/gpio';
import { HmiApi } from './groups/hmi';
import { PowerApi, usbPortCount } from './groups/power';
import { RelaysApi } from './groups/relays';
import { ManagementApi } from './management';
import { DeviceInfo } from './records';
import { openSession, SessionApi, type SessionRequest } from './session';
import { baseUrl, createRequest, type RequestFunction } from './transport';

export interface OpenOptions {
  /** Opens without a session. */
  readonly?: boolean;
  /** The holder's label of the session. */
  label?: string;
}

export interface SessionDefaults {
  kind?: string;
  defaultLabel?: string;
  project?: string;
}

const missingAddress =
  'No device address provided. Pass a host from findDevices() or findLocalDevice().';

/** A handle on one unit, complete once opened and never changed afterwards. */
export class DeviceClient {
  static readonly apiVersion = '0.5.0';

  readonly host: string;
  readonly info: DeviceInfo;
  readonly token: string | undefined;
  readonly sessionSupported: boolean;
  readonly fetch: RequestFunction;
  readonly com: ComApi;
  readonly hmi: HmiApi;
  readonly gpio: GpioApi;
  readonly management: ManagementApi;
  readonly power: PowerApi;
  readonly relays: RelaysApi;
  readonly events: EventStream;
  readonly session: SessionApi;

  private constructor(
    host: string,
    info: DeviceInfo,
    token: string | undefined,
    sessionSupported: boolean,
  ) {
    this.host = host;
    this.info = info;
    this.token = token;
    this.sessionSupported = sessionSupported;
    this.fetch = createRequest(host, () => this.token);
    this.com = new ComApi(this.fetch);
    this.hmi = new HmiApi(this.fetch);
    this.gpio = new GpioApi(this.fetch, info.capabilities.io.count);
    this.management = new ManagementApi(this.fetch, host);
    this.power = new PowerApi(this.fetch, usbPortCount(info.capabilities));
    this.relays = new RelaysApi(this.fetch);
    this.events = new EventStream(host);
    this.session = new SessionApi(this.fetch);
  }

  static isStandalone(): boolean {
    return false;
  }

  static open(host: string, options: OpenOptions = {}): Promise<DeviceClient> {
    return DeviceClient.openBase(host, options);
  }

  static async openBase(
    host: string,
    options: OpenOptions = {},
    defaults: SessionDefaults = {},
  ): Promise<DeviceClient> {
    if (!host?.trim()) throw new Error(missingAddress);
    const identity = createRequest(host, () => undefined);
    const info = await identity('/management/info', { reply: DeviceInfo });
    if (options.readonly) return new DeviceClient(host, info, undefined, true);
    const request: SessionRequest = {
      kind: defaults.kind ?? 'remote',
      label: options.label ?? defaults.defaultLabel,
      project: defaults.project,
    };
    const token = await openSession(baseUrl(host), request);
    return new DeviceClient(host, info, token, token !== undefined);
  }

  /** Resets the I/O groups one after another; the first failure ends it. */
  async reset(): Promise<void> {
    await this.com.reset();
    await this.hmi.reset();
    await this.gpio.reset();
    await this.power.reset();
    await this.relays.reset();
  }
}
