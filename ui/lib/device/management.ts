import * as v from 'valibot';
import {
  BundleInfo,
  CalibrationData,
  CalibrationEnabled,
  CalibrationState,
  DateTimeRecord,
  DeviceInfo,
  InstallReply,
  LogLine,
  PortMapping,
  Project,
  ProjectPassword,
  ProjectPatch,
  RebootReply,
  UpdateStatus,
  SshPublicKey,
  type CreateProjectRequest,
  type ProjectMode,
} from './records';
import {
  streamProjectLogs,
  type LogStream,
  type LogStreamHandlers,
  type LogStreamOptions,
} from './log-stream';
import { validateArgument, type RequestFunction } from './transport';

const projectChangeTimeoutMs = 30_000;
const uploadTimeoutMs = 600_000;
const defaultLogTail = 1000;
export const defaultBundleName = 'bundle.raucb';

const Texts = v.array(v.string());

/** Data the raw uploads accept. */
export type UploadBytes = Blob | ArrayBuffer | Uint8Array<ArrayBuffer>;

/** The unit itself: identity, calibration, clock, test projects and firmware update. */
export class ManagementApi {
  constructor(
    private readonly fetch: RequestFunction,
    readonly host: string,
  ) {}

  async info(): Promise<DeviceInfo> {
    return this.fetch('/management/info', { reply: DeviceInfo });
  }

  async get_calibration(): Promise<CalibrationData> {
    return this.fetch('/management/calibration', { reply: CalibrationData });
  }

  async set_calibration(document: CalibrationData): Promise<CalibrationData> {
    return this.fetch('/management/calibration', {
      method: 'PUT',
      json: validateArgument(CalibrationData, document),
      reply: CalibrationData,
    });
  }

  async get_calibration_state(): Promise<CalibrationState> {
    return this.fetch('/management/calibration/state', { reply: CalibrationState });
  }

  async set_calibration_enabled(enabled: boolean): Promise<CalibrationState> {
    return this.fetch('/management/calibration/state', {
      method: 'PATCH',
      json: validateArgument(CalibrationEnabled, { enabled }),
      reply: CalibrationState,
    });
  }

  async enable_calibration(): Promise<CalibrationState> {
    return this.set_calibration_enabled(true);
  }

  async disable_calibration(): Promise<CalibrationState> {
    return this.set_calibration_enabled(false);
  }

  async datetime(): Promise<Date> {
    const { epoch_seconds } = await this.fetch('/management/datetime', { reply: DateTimeRecord });
    return new Date(epoch_seconds * 1000);
  }

  /** Sets the unit's clock to whole seconds, rounded down. */
  async setDatetime(time: Date): Promise<void> {
    return this.fetch('/management/datetime', {
      method: 'POST',
      json: { epoch_seconds: Math.floor(time.getTime() / 1000) },
      reply: 'none',
    });
  }

  async getProjects(): Promise<Project[]> {
    return this.fetch('/management/projects', { reply: v.array(Project) });
  }

  async listImages(): Promise<string[]> {
    return this.fetch('/management/images', { reply: Texts });
  }

  async getProject(id: string): Promise<Project> {
    return this.fetch(`/management/projects/${id}`, { reply: Project });
  }

  async createProject(request: CreateProjectRequest): Promise<Project> {
    return this.fetch('/management/projects', {
      method: 'POST',
      json: request,
      timeoutMs: projectChangeTimeoutMs,
      reply: Project,
    });
  }

  /** Imports a project archive (any tar compression) under `name`. */
  async importProject(archive: UploadBytes, name: string): Promise<Project> {
    return this.fetch('/management/projects/import', {
      method: 'POST',
      raw: archive,
      headers: { 'Content-Type': 'application/x-tar', 'X-Project-Name': encodeURIComponent(name) },
      timeoutMs: uploadTimeoutMs,
      reply: Project,
    });
  }

  async updateProject(id: string, patch: ProjectPatch): Promise<Project> {
    return this.fetch(`/management/projects/${id}`, {
      method: 'PATCH',
      json: validateArgument(ProjectPatch, patch),
      reply: Project,
    });
  }

  async runProject(id: string, mode: ProjectMode | string = 'normal'): Promise<unknown> {
    return this.fetch(`/management/projects/${id}/run`, {
      method: 'POST',
      json: { mode },
      timeoutMs: projectChangeTimeoutMs,
    });
  }

  async stopProject(id: string): Promise<unknown> {
    return this.fetch(`/management/projects/${id}/stop`, {
      method: 'POST',
      timeoutMs: projectChangeTimeoutMs,
    });
  }

  async getProjectPorts(id: string): Promise<PortMapping[]> {
    return this.fetch(`/management/projects/${id}/ports`, { reply: v.array(PortMapping) });
  }

  /** Replaces the project's whole list of port mappings. */
  async setProjectPorts(id: string, mappings: PortMapping[]): Promise<PortMapping[]> {
    return this.fetch(`/management/projects/${id}/ports`, {
      method: 'PUT',
      json: validateArgument(v.array(PortMapping), mappings),
      timeoutMs: projectChangeTimeoutMs,
      reply: v.array(PortMapping),
    });
  }

  async addProjectPort(id: string, mapping: PortMapping): Promise<PortMapping[]> {
    return this.fetch(`/management/projects/${id}/ports`, {
      method: 'POST',
      json: validateArgument(PortMapping, mapping),
      timeoutMs: projectChangeTimeoutMs,
      reply: v.array(PortMapping),
    });
  }

  async deleteProjectPort(id: string, host: number): Promise<void> {
    return this.fetch(`/management/projects/${id}/ports/${host}`, {
      method: 'DELETE',
      timeoutMs: projectChangeTimeoutMs,
      reply: 'none',
    });
  }

  async setProjectPassword(id: string, password: string): Promise<void> {
    return this.fetch(`/management/projects/${id}/password`, {
      method: 'POST',
      json: validateArgument(ProjectPassword, { password }),
      timeoutMs: projectChangeTimeoutMs,
      reply: 'none',
    });
  }

  async getProjectAuthorizedKeys(id: string): Promise<string[]> {
    return this.fetch(`/management/projects/${id}/authorized_keys`, { reply: Texts });
  }

  /** Sends the keys trimmed; a text that is no SSH public key fails before sending. */
  async setProjectAuthorizedKeys(id: string, keys: string[]): Promise<string[]> {
    return this.fetch(`/management/projects/${id}/authorized_keys`, {
      method: 'PUT',
      json: validateArgument(v.array(SshPublicKey), keys),
      timeoutMs: projectChangeTimeoutMs,
      reply: Texts,
    });
  }

  async deleteProject(id: string): Promise<unknown> {
    return this.fetch(`/management/projects/${id}`, {
      method: 'DELETE',
      timeoutMs: projectChangeTimeoutMs,
    });
  }

  async getProjectLogs(id: string, options: { tail?: number } = {}): Promise<LogLine[]> {
    const tail = options.tail ?? defaultLogTail;
    return this.fetch(`/management/projects/${id}/logs?tail=${tail}`, { reply: v.array(LogLine) });
  }

  /** Follows a project's log as the unit streams it; returns at once. */
  streamProjectLogs(
    id: string,
    handlers: LogStreamHandlers,
    options: LogStreamOptions = {},
  ): LogStream {
    return streamProjectLogs(this.host, id, handlers, options);
  }

  async upload_bundle(
    bytes: UploadBytes,
    filename: string = defaultBundleName,
  ): Promise<BundleInfo> {
    return this.fetch('/management/update/upload', {
      method: 'POST',
      raw: bytes,
      headers: { 'Content-Type': 'application/octet-stream', 'X-Bundle-Filename': filename },
      timeoutMs: uploadTimeoutMs,
      reply: BundleInfo,
    });
  }

  async bundle_info(): Promise<BundleInfo> {
    return this.fetch('/management/update/bundle-info', { reply: BundleInfo });
  }

  async install_update(): Promise<InstallReply> {
    return this.fetch('/management/update/install', { method: 'POST', reply: InstallReply });
  }

  async update_status(): Promise<UpdateStatus> {
    return this.fetch('/management/update/status', { reply: UpdateStatus });
  }

  async reboot(): Promise<RebootReply> {
    return this.fetch('/management/reboot', { method: 'POST', reply: RebootReply });
  }
}
