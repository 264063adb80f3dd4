// @ts-check
// The unit API under /v0 as the fake unit answers it, over the in-memory state.
import { factoryResetRoute } from './factory-reset.js';
import { makeProject } from './unit.js';

/** @typedef {import('./unit.js').FakeUnitState} FakeUnitState */
/** @typedef {import('./unit.js').Project} Project */
/**
 * @typedef {{ method: string, params: Record<string, string>, query: URLSearchParams,
 *   headers: import('node:http').IncomingHttpHeaders, raw: Buffer, json: () => any,
 *   state: FakeUnitState, emit: (type: string, data?: unknown) => void }} Context
 */
/**
 * An answer; `delayMs` holds it back, `drop` closes the connection in its place, and `reboot`
 * takes the unit off the network once answered, with `apply` run just before it is back.
 * @typedef {{ status: number, body?: unknown, headers?: Record<string, string>,
 *   delayMs?: number, drop?: boolean,
 *   reboot?: { downMs: number, apply: () => void, returnAt?: { host?: string, port?: number } } }} Answer
 */
/** @typedef {(ctx: Context) => Answer} Handler */

/** Thrown by handlers; becomes the unit's error body. */
export class UnitError extends Error {
  /** @param {number} status @param {string} code @param {string} message @param {string} suggestion @param {string} path */
  constructor(status, code, message, suggestion, path) {
    super(message);
    this.status = status;
    this.body = { code, message, suggestion, path };
  }
}

/** @param {unknown} body @returns {Answer} */
const ok = (body) => ({ status: 200, body });
const empty = () => ({ status: 200 });

/** @param {Context} ctx @param {string} id */
function project(ctx, id) {
  const found = ctx.state.projects.get(id);
  if (!found) {
    throw new UnitError(
      404,
      'RESOURCE_NOT_FOUND',
      `Project ${id} not found`,
      'List the projects to see which ones exist',
      `/management/projects/${id}`,
    );
  }
  return found;
}

/** @param {Context} ctx @param {Project} p @param {string} state */
function projectChanged(ctx, p, state) {
  ctx.emit('management.project', { change: 'state_changed', id: p.id, state });
}

/** @param {Context} ctx @param {string} name */
function createProject(ctx, name, image = 'kx4800/nodejs:latest') {
  const { state } = ctx;
  if ([...state.projects.values()].some((p) => p.name === name)) {
    throw new UnitError(
      409,
      'CONFIGURATION_CONFLICT',
      `A project named ${name} exists`,
      'Choose another name',
      '/management/projects',
    );
  }
  const p = state.addProject(makeProject(name, { image }));
  projectChanged(ctx, p, 'created');
  return p;
}

/** @param {Project} p @param {unknown} mappings */
function checkPorts(p, mappings) {
  if (!Array.isArray(mappings)) {
    throw new UnitError(
      400,
      'INVALID_REQUEST',
      'Port mappings must be a list',
      'Send a list of port mappings',
      `/management/projects/${p.id}/ports`,
    );
  }
  const hosts = mappings.map((m) => m.host);
  if (new Set(hosts).size !== hosts.length) {
    throw new UnitError(
      409,
      'CONFIGURATION_CONFLICT',
      'Host port used twice',
      'Use each host port once',
      `/management/projects/${p.id}/ports`,
    );
  }
  return mappings;
}

/** @type {[string, string, Handler][]} */
const routes = [
  ['GET', '/management/info', (ctx) => ok(ctx.state.info)],

  ['GET', '/session/state', (ctx) => ok(ctx.state.session)],
  [
    'POST',
    '/session/open',
    (ctx) => {
      const { state } = ctx;
      if (!state.sessionsSupported) return { status: 404, body: 'Not Found' };
      const request = ctx.json() ?? {};
      state.sessionToken = `token-${state.nextToken++}`;
      state.session = {
        active: true,
        kind: request.kind,
        label: request.label,
        project: request.project,
        since: state.nowEpochSeconds(),
      };
      ctx.emit('session.state', state.session);
      return ok({ token: state.sessionToken });
    },
  ],

  [
    'GET',
    '/management/calibration',
    (ctx) => {
      if (ctx.state.calibration === null) {
        throw new UnitError(
          404,
          'RESOURCE_NOT_FOUND',
          'No calibration loaded',
          'Calibrate the unit first',
          '/management/calibration',
        );
      }
      return ok(ctx.state.calibration);
    },
  ],
  [
    'PUT',
    '/management/calibration',
    (ctx) => {
      const { state } = ctx;
      state.calibration = ctx.json();
      state.calibrationState = {
        ...state.calibrationState,
        loaded: true,
        calibrated_at: new Date().toISOString(),
      };
      ctx.emit('management.calibration', state.calibration);
      ctx.emit('management.calibration_state', state.calibrationState);
      return ok(state.calibration);
    },
  ],
  ['GET', '/management/calibration/state', (ctx) => ok(ctx.state.calibrationState)],
  [
    'PATCH',
    '/management/calibration/state',
    (ctx) => {
      const { state } = ctx;
      state.calibrationState = {
        ...state.calibrationState,
        enabled: Boolean(ctx.json()?.enabled),
      };
      ctx.emit('management.calibration_state', state.calibrationState);
      return ok(state.calibrationState);
    },
  ],

  ['GET', '/management/datetime', (ctx) => ok({ epoch_seconds: ctx.state.nowEpochSeconds() })],
  [
    'POST',
    '/management/datetime',
    (ctx) => {
      const { state } = ctx;
      const seconds = Number(ctx.json()?.epoch_seconds);
      state.clockOffsetSeconds = seconds - Math.floor(Date.now() / 1000);
      ctx.emit('management.datetime', { epoch_seconds: seconds });
      return empty();
    },
  ],

  ['GET', '/management/images', (ctx) => ok(ctx.state.images)],
  ['GET', '/management/projects', (ctx) => ok([...ctx.state.projects.values()])],
  [
    'POST',
    '/management/projects',
    (ctx) => {
      const { name, template } = ctx.json() ?? {};
      return ok(createProject(ctx, String(name), `kx4800/${template}:latest`));
    },
  ],
  [
    'POST',
    '/management/projects/import',
    (ctx) => {
      const name = decodeURIComponent(String(ctx.headers['x-project-name'] ?? 'imported'));
      return ok(createProject(ctx, name));
    },
  ],
  ['GET', '/management/projects/:id', (ctx) => ok(project(ctx, ctx.params.id ?? ''))],
  [
    'PATCH',
    '/management/projects/:id',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      const patch = ctx.json() ?? {};
      if (typeof patch.name === 'string' && patch.name !== p.name) {
        p.name = patch.name;
        ctx.emit('management.project', {
          change: 'renamed',
          id: p.id,
          name: p.name,
        });
      }
      if (typeof patch.command === 'string') p.command = patch.command;
      if (typeof patch.is_default === 'boolean') {
        for (const other of ctx.state.projects.values()) {
          if (other !== p && other.is_default && patch.is_default) {
            other.is_default = false;
            ctx.emit('management.project', {
              change: 'default_changed',
              id: other.id,
              is_default: false,
            });
          }
        }
        p.is_default = patch.is_default;
        ctx.emit('management.project', {
          change: 'default_changed',
          id: p.id,
          is_default: p.is_default,
        });
      }
      return ok(p);
    },
  ],
  [
    'DELETE',
    '/management/projects/:id',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      ctx.state.projects.delete(p.id);
      projectChanged(ctx, p, 'removed');
      return ok({ message: `Project ${p.id} deleted` });
    },
  ],
  [
    'POST',
    '/management/projects/:id/run',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      p.state = 'running';
      p.mode = ctx.json()?.mode ?? 'normal';
      projectChanged(ctx, p, 'started');
      return ok({ message: `Project ${p.id} started` });
    },
  ],
  [
    'POST',
    '/management/projects/:id/stop',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      p.state = 'idle';
      projectChanged(ctx, p, 'stopped');
      return ok({ message: `Project ${p.id} stopped` });
    },
  ],
  ['GET', '/management/projects/:id/ports', (ctx) => ok(project(ctx, ctx.params.id ?? '').ports)],
  [
    'PUT',
    '/management/projects/:id/ports',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      p.ports = checkPorts(p, ctx.json());
      return ok(p.ports);
    },
  ],
  [
    'POST',
    '/management/projects/:id/ports',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      p.ports = checkPorts(p, [...p.ports, ctx.json()]);
      return ok(p.ports);
    },
  ],
  [
    'DELETE',
    '/management/projects/:id/ports/:host',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      p.ports = p.ports.filter((m) => String(m.host) !== ctx.params.host);
      return empty();
    },
  ],
  [
    'POST',
    '/management/projects/:id/password',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      ctx.state.passwords.set(p.id, String(ctx.json()?.password));
      return empty();
    },
  ],
  [
    'GET',
    '/management/projects/:id/authorized_keys',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      return ok(ctx.state.authorizedKeys.get(p.id) ?? []);
    },
  ],
  [
    'PUT',
    '/management/projects/:id/authorized_keys',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      const keys = ctx.json();
      ctx.state.authorizedKeys.set(p.id, keys);
      return ok(keys);
    },
  ],
  [
    'GET',
    '/management/projects/:id/logs',
    (ctx) => {
      const p = project(ctx, ctx.params.id ?? '');
      const tail = Number(ctx.query.get('tail') ?? 1000);
      return ok((ctx.state.logs.get(p.id) ?? []).slice(-tail));
    },
  ],

  [
    'POST',
    '/management/update/upload',
    (ctx) => {
      const { state } = ctx;
      state.bundle = {
        bundle: String(ctx.headers['x-bundle-filename'] ?? 'bundle.raucb'),
        version: state.bundleVersion,
        compatible: state.info.model,
        description: `KX4800 firmware ${state.bundleVersion} (${ctx.raw.length} bytes)`,
      };
      return ok(state.bundle);
    },
  ],
  [
    'GET',
    '/management/update/bundle-info',
    (ctx) => {
      if (!ctx.state.bundle) {
        throw new UnitError(
          404,
          'RESOURCE_NOT_FOUND',
          'No bundle uploaded',
          'Upload a bundle first',
          '/management/update/bundle-info',
        );
      }
      return ok(ctx.state.bundle);
    },
  ],
  [
    'POST',
    '/management/update/install',
    (ctx) => {
      const { state } = ctx;
      if (!state.bundle) {
        throw new UnitError(
          409,
          'CONFIGURATION_CONFLICT',
          'No bundle uploaded',
          'Upload a bundle first',
          '/management/update/install',
        );
      }
      state.bootedIntoUpdate = false;
      state.updateStatus = {
        state: 'installing',
        progress: 0,
        message: 'Installing',
        error: '',
      };
      ctx.emit('management.update_status', state.updateStatus);
      return ok({
        message: 'Installation started',
        bundle: state.bundle.bundle,
      });
    },
  ],
  [
    'GET',
    '/management/update/status',
    (ctx) => {
      const { state } = ctx;
      const status = state.updateStatus;
      if (status.state === 'installing') {
        const progress = Math.min(100, status.progress + state.installStep);
        state.updateStatus = state.firmwareUpdate.failWith
          ? { ...status, state: 'failed', error: state.firmwareUpdate.failWith }
          : progress < 100
            ? { ...status, progress }
            : {
                state: 'idle',
                progress: 100,
                message: 'Installed, reboot to finish',
                error: '',
                boot: 'pending',
              };
        ctx.emit('management.update_status', state.updateStatus);
      } else if (status.boot === 'pending' && state.bootedIntoUpdate) {
        // Booted into the new firmware: it confirms after the reads it was told to wait.
        if (state.firmwareUpdate.pendingPolls > 0) state.firmwareUpdate.pendingPolls -= 1;
        else state.updateStatus = { ...status, boot: 'confirmed' };
        return ok(state.updateStatus);
      }
      return ok(status);
    },
  ],
  [
    'POST',
    '/management/reboot',
    (ctx) => {
      const { state } = ctx;
      state.reboots += 1;
      const installed = state.updateStatus.boot === 'pending' && state.bundle;
      const apply = () => {
        if (!installed || !state.bundle) return;
        const hostname = state.info.hostname + state.firmwareUpdate.hostnameSuffix;
        state.info = { ...state.info, hostname, firmware_version: state.bundle.version };
        state.bootedIntoUpdate = true;
        state.updateStatus = {
          state: 'idle',
          progress: 0,
          message: '',
          error: '',
          boot: 'pending',
        };
      };
      const { rebootMs, returnAt } = state.firmwareUpdate;
      if (rebootMs > 0)
        return {
          ...ok({ message: 'Rebooting' }),
          reboot: { downMs: rebootMs, apply, returnAt: installed ? returnAt : {} },
        };
      apply();
      return ok({ message: 'Rebooting' });
    },
  ],
  factoryResetRoute,

  ['POST', '/com/reset', () => empty()],
  ['POST', '/gpio/reset', () => empty()],
  ['POST', '/power/reset', () => empty()],
  ['POST', '/relays/reset', () => empty()],
  ['POST', '/hmi/reset', () => empty()],
];

/** Paths a stale session token may still use. */
const openPaths = new Set(['/management/info', '/session/open', '/session/state']);

/** @param {string} pattern @param {string} path */
export function match(pattern, path) {
  const want = pattern.split('/');
  const got = path.split('/');
  if (want.length !== got.length) return null;
  /** @type {Record<string, string>} */
  const params = {};
  for (let i = 0; i < want.length; i++) {
    const w = want[i] ?? '';
    const g = got[i] ?? '';
    if (w.startsWith(':')) params[w.slice(1)] = decodeURIComponent(g);
    else if (w !== g) return null;
  }
  return params;
}

/**
 * Extra endpoints a fixture adds (the simulated jig's I/O): answers a call, or undefined to
 * leave it to the unit's own routes.
 * @typedef {(ctx: Omit<Context, 'params'>, path: string) => Answer | undefined} Extension
 */

/**
 * Answers one API call (path below /v0). A call with a token other than the current
 * holder's is refused with ACCESS_REVOKED.
 * @param {Omit<Context, 'params'>} ctx
 * @param {string} path
 * @param {Extension} [extension]
 * @returns {Answer}
 */
export function answerApi(ctx, path, extension) {
  const token = ctx.headers['x-kx4800-session'];
  try {
    if (token !== undefined && token !== ctx.state.sessionToken && !openPaths.has(path)) {
      throw new UnitError(
        403,
        'ACCESS_REVOKED',
        'Your session was taken over',
        'Open the unit again to take it back',
        path,
      );
    }
    const extended = extension?.(ctx, path);
    if (extended) return extended;
    for (const [method, pattern, handler] of routes) {
      const params = method === ctx.method ? match(pattern, path) : null;
      if (params) return handler({ ...ctx, params });
    }
    throw new UnitError(
      404,
      'RESOURCE_NOT_FOUND',
      `No such endpoint: ${ctx.method} ${path}`,
      'Check the API path',
      path,
    );
  } catch (error) {
    if (error instanceof UnitError) return { status: error.status, body: error.body };
    if (error instanceof SyntaxError) {
      return {
        status: 400,
        body: {
          code: 'INVALID_REQUEST',
          message: 'Body is not JSON',
          suggestion: 'Send a JSON body',
          path,
        },
      };
    }
    throw error;
  }
}
