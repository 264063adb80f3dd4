// @ts-check
// The in-memory state of one fake KX4800 unit. Plain data; the HTTP layer reads and changes it.
import { defaultFactoryResetBehaviour } from './factory-reset.js';

/** @typedef {{ host: number, container: number, proto: 'tcp' | 'udp' }} PortMapping */
/**
 * @typedef {{ name: string, path: string, id: string, image: string, is_default: boolean,
 *   ports: PortMapping[], command: string, state: 'idle' | 'running' | 'error',
 *   mode?: 'normal' | 'development' }} Project
 */
/** @typedef {{ stream: 'stdout' | 'stderr', line: string }} LogLine */
/**
 * @typedef {{ active: boolean, kind?: 'remote' | 'project', label?: string, project?: string,
 *   since?: number }} SessionState
 */

/** A complete identity record as a KX4816Q reports it. */
export function defaultInfo() {
  return {
    model: 'KX4816Q',
    hostname: 'KX4816Q-000123',
    serial_number: '5829147000123',
    firmware_version: '1.4.0',
    firmware_commit: '0123abcd',
    hardware_version: 2,
    disk_used: 2_000_000_000,
    disk_total: 16_000_000_000,
    docker_used: 500_000_000,
    ram_used: 800_000_000,
    ram_total: 4_000_000_000,
    cpu_temperature: 47.5,
    capabilities: {
      io: {
        count: 32,
        input_voltage: { min: -24, max: 24 },
        output_voltage: { min: 0, max: 24 },
      },
      relays: { count: 8, max_current: 2, max_voltage: 30, on_resistance: 0.1 },
      usb_ports: [{ type: '3.0', count: 2 }],
      ethernet: [{ type: '1000BASE-T', count: 1 }],
      communication: [
        { type: 'can', count: 2 },
        { type: 'rs232', count: 1 },
        { type: 'rs485', count: 1 },
        { type: 'i2c', count: 1 },
        { type: 'spi', count: 1 },
        { type: 'uart', count: 2 },
      ],
      power_supply: {
        count: 1,
        output_voltage: { min: 0, max: 24 },
        current: { max: 3 },
      },
      current_measurement: [
        { type: 'low_precision', source: 'dut', resolution: 0.001 },
        { type: 'high_precision', source: 'relay_0', resolution: 0.000001 },
      ],
      hmi: {
        display: { type: 'lcd', size: { width: 320, height: 240 } },
        input: { count: 1, type: 'rotary_encoder' },
        speaker: { count: 1, type: 'buzzer' },
      },
    },
  };
}

/**
 * @param {string} name
 * @param {Partial<Project>} [fields]
 * @returns {Project}
 */
export function makeProject(name, fields = {}) {
  const id = fields.id ?? name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
  return {
    name,
    path: `/data/projects/${id}`,
    id,
    image: 'kx4800/nodejs:latest',
    is_default: false,
    ports: [],
    command: '',
    state: 'idle',
    ...fields,
  };
}

export class FakeUnitState {
  info = defaultInfo();
  /** False: the unit answers session requests with 404 (a unit without sessions). */
  sessionsSupported = true;
  /** @type {SessionState} */
  session = { active: false };
  /** @type {string | undefined} the token of the current holder */
  sessionToken = undefined;
  nextToken = 1;
  /** @type {unknown} */
  calibration = null;
  /** @type {{ enabled: boolean, loaded: boolean, last_error: string | null, calibrated_at: string | null }} */
  calibrationState = {
    enabled: true,
    loaded: false,
    last_error: null,
    calibrated_at: null,
  };
  /** @type {Map<string, Project>} */
  projects = new Map();
  /** @type {Map<string, LogLine[]>} */
  logs = new Map();
  /** @type {Map<string, string>} */
  passwords = new Map();
  /** @type {Map<string, string[]>} */
  authorizedKeys = new Map();
  images = ['kx4800/nodejs:latest', 'kx4800/python:latest'];
  /** Seconds added to the computer's clock to give the unit's. */
  clockOffsetSeconds = 0;
  /** @type {{ bundle: string, version: string, compatible: string, description: string } | null} */
  bundle = null;
  /** @type {{ state: 'idle' | 'installing' | 'failed', progress: number, message: string, error: string, boot?: 'confirmed' | 'pending' | 'unknown' }} */
  updateStatus = { state: 'idle', progress: 0, message: '', error: '' };
  /** Progress added by each status read while installing. */
  installStep = 50;
  /** The version a bundle upload reports. */
  bundleVersion = '1.5.0';
  /**
   * How an installed update goes: an install that fails with `failWith` (when set), a reboot
   * that keeps the unit away for `rebootMs` and brings it back at `returnAt` (a host, a port or
   * both; its own address when empty) with `hostnameSuffix` added to its host name, and
   * `pendingPolls` status reads answering boot "pending" before "confirmed" (Infinity: it
   * never confirms).
   * @type {{ failWith: string, rebootMs: number, returnAt: { host?: string, port?: number },
   *   hostnameSuffix: string, pendingPolls: number }}
   */
  firmwareUpdate = { failWith: '', rebootMs: 0, returnAt: {}, hostnameSuffix: '', pendingPolls: 0 };
  /** @type {{ confirm: unknown, serial_number: unknown } | null} the last reset it accepted */
  lastFactoryReset = null;
  factoryReset = defaultFactoryResetBehaviour();
  reboots = 0;
  /** Booted the firmware installed last: only then does it confirm the boot. */
  bootedIntoUpdate = false;

  /** @param {Project} project */
  addProject(project) {
    this.projects.set(project.id, project);
    return project;
  }

  /** @param {string} id @param {LogLine[]} lines */
  addLogLines(id, lines) {
    const log = this.logs.get(id) ?? [];
    log.push(...lines);
    this.logs.set(id, log);
  }

  nowEpochSeconds() {
    return Math.floor(Date.now() / 1000) + this.clockOffsetSeconds;
  }
}
