// @ts-check
// A fake KX4800 unit on 127.0.0.1 for the page, library and whole-program tests: the HTTP API
// under /v0, the event WebSocket at /v0/events and the project log stream as server-sent
// events, over an in-memory unit, with CORS as pages on kx4800://localhost need it.
import { EventEmitter } from 'node:events';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { finished } from 'node:stream';
import { answerApi } from './api.js';
import { FakeUnitState } from './unit.js';

// `ws` lives with the page project's packages, whoever imports this file.
const requireFromUi = createRequire(new URL('../../ui/package.json', import.meta.url));
/** @type {typeof import('ws')} */
const ws = requireFromUi('ws');

/** @typedef {import('node:http').IncomingMessage} IncomingMessage */
/** @typedef {import('node:http').ServerResponse} ServerResponse */
/**
 * A scripted answer. Without `status`, `body` and `chunks` the unit itself answers
 * (after `delayMs`, and once `until` has settled, so a client that gave up still sees the
 * change made).
 * @typedef {{
 *   status?: number,
 *   body?: unknown,
 *   headers?: Record<string, string>,
 *   delayMs?: number,
 *   until?: Promise<unknown>,
 *   drop?: boolean,
 *   hang?: boolean,
 *   chunks?: (string | Buffer)[],
 *   chunkDelayMs?: number,
 *   times?: number,
 * }} Scripted
 */
/**
 * @typedef {{ method: string, path: string, apiPath: string,
 *   headers: import('node:http').IncomingHttpHeaders, body: Buffer }} RecordedRequest
 */

/**
 * A test-only endpoint outside /v0: answers a request (method, path, body), or undefined.
 * @typedef {(method: string, path: string, body: Buffer) =>
 *   Promise<import('./api.js').Answer> | import('./api.js').Answer | undefined} Control
 */
/**
 * @typedef {{ port?: number, host?: string, state?: FakeUnitState,
 *   extension?: import('./api.js').Extension, control?: Control }} StartOptions
 */

const apiBase = '/v0';
const corsMethods = 'GET, POST, PUT, PATCH, DELETE, OPTIONS';
const corsHeaders = 'Content-Type, X-KX4800-Session, X-Project-Name, X-Bundle-Filename';

/** @param {number} ms */
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** @param {IncomingMessage} request */
function readBody(request) {
  return new Promise((resolve, reject) => {
    /** @type {Buffer[]} */
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks)));
    request.on('error', reject);
  });
}

/** @param {IncomingMessage} request @returns {Record<string, string>} */
function corsFor(request) {
  return {
    'Access-Control-Allow-Origin': request.headers.origin ?? '*',
    'Access-Control-Expose-Headers': 'Content-Type, Content-Length',
    Vary: 'Origin',
  };
}

/** @param {unknown} body @returns {[Buffer | undefined, string | undefined]} */
function encodeBody(body) {
  if (body === undefined) return [undefined, undefined];
  if (Buffer.isBuffer(body)) return [body, 'application/octet-stream'];
  if (typeof body === 'string') return [Buffer.from(body), 'text/plain; charset=utf-8'];
  return [Buffer.from(JSON.stringify(body)), 'application/json'];
}

/** @param {string | RegExp} pattern @param {string} path */
function pathMatches(pattern, path) {
  return typeof pattern === 'string' ? pattern === path : pattern.test(path);
}

export class FakeUnit {
  /** @type {RecordedRequest[]} calls to the API (preflights not included) */
  requests = [];
  /** @type {RecordedRequest[]} */
  preflights = [];
  /** Origins the event stream clients sent. @type {(string | undefined)[]} */
  eventOrigins = [];
  /** Event stream behaviour: 'accept', 'refuse' (HTTP 503) or 'hang' (never answers). */
  eventsMode = /** @type {'accept' | 'refuse' | 'hang'} */ ('accept');
  /** Emits 'down' when a reboot takes the unit off the network and 'up' once it is back. */
  lifecycle = new EventEmitter();

  /** @type {{ method: string, path: string | RegExp, answer: Scripted }[]} */
  #scripts = [];
  /** @type {Map<string, Set<ServerResponse>>} */
  #logStreams = new Map();
  /** @type {Set<import('node:net').Socket>} */
  #hungUpgrades = new Set();
  #eventId = 0;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  #rebootTimer;
  #closed = false;
  /** @type {{ port: number, host: string } | undefined} */
  #listening;
  /** @type {import('ws').WebSocketServer} */
  #events;
  /** @type {import('node:http').Server} */
  #server;
  /** @type {import('./api.js').Extension | undefined} */
  #extension;
  /** @type {Control | undefined} */
  #control;

  /**
   * @param {FakeUnitState} state
   * @param {{ extension?: import('./api.js').Extension, control?: Control }} [fixtures]
   */
  constructor(state, fixtures = {}) {
    this.state = state;
    this.#extension = fixtures.extension;
    this.#control = fixtures.control;
    this.#events = new ws.WebSocketServer({ noServer: true });
    this.#server = createServer((request, response) => {
      this.#handle(request, response).catch((error) => {
        if (!response.headersSent) response.writeHead(500, corsFor(request));
        response.end(String(error?.stack ?? error));
      });
    });
    this.#server.on('upgrade', (request, socket, head) => this.#upgrade(request, socket, head));
    this.address = '';
    this.url = '';
  }

  /**
   * Starts a fake unit on 127.0.0.1 (port 0: any free port). A fixture may add endpoints
   * under /v0 (`extension`) and a test-only control endpoint outside it (`control`).
   * @param {StartOptions} [options]
   */
  static async start(options = {}) {
    const unit = new FakeUnit(options.state ?? new FakeUnitState(), options);
    await new Promise((resolve, reject) => {
      unit.#server.once('error', reject);
      unit.#server.listen(options.port ?? 0, options.host ?? '127.0.0.1', () => resolve(undefined));
    });
    const address = /** @type {import('node:net').AddressInfo} */ (unit.#server.address());
    unit.#listening = { port: address.port, host: address.address };
    unit.address = `${address.address}:${address.port}`;
    unit.url = `http://${unit.address}`;
    return unit;
  }

  /**
   * Answers calls of `method` to `path` (below /v0, without the query; or a RegExp on it)
   * as scripted, `times` times (default: until cleared). The newest script wins.
   * @param {string} method @param {string | RegExp} path @param {Scripted} answer
   */
  script(method, path, answer) {
    this.#scripts.unshift({ method, path, answer: { ...answer } });
    return this;
  }

  clearScripts() {
    this.#scripts = [];
  }

  /** Requests whose API path (below /v0, without the query) is `path`. @param {string} path */
  requestsTo(path) {
    return this.requests.filter((r) => r.apiPath === path);
  }

  /** Sends an event to every connected event stream client; returns the envelope. */
  /** @param {string} type @param {unknown} [data] */
  pushEvent(type, data) {
    const envelope = {
      type,
      id: ++this.#eventId,
      ts: Date.now(),
      ...(data === undefined ? {} : { data }),
    };
    this.pushRaw(JSON.stringify(envelope));
    return envelope;
  }

  /** Sends a frame as it is (text, or binary for a Buffer). @param {string | Buffer} frame */
  pushRaw(frame) {
    for (const client of this.#events.clients) client.send(frame);
  }

  get eventClients() {
    return this.#events.clients.size;
  }

  /** Closes every event stream socket from the unit's side. */
  closeEventSockets() {
    for (const client of this.#events.clients) client.close(1001, 'unit going away');
  }

  /** Appends a log line and sends it to the project's open log streams. */
  /** @param {string} id @param {'stdout' | 'stderr'} stream @param {string} line */
  appendLog(id, stream, line) {
    this.state.addLogLines(id, [{ stream, line }]);
    for (const response of this.#logStreams.get(id) ?? []) {
      response.write(`event: log\ndata: ${JSON.stringify({ stream, line })}\n\n`);
    }
  }

  /** Ends the project's open log streams with an `end` event. @param {string} id */
  endLogStreams(id) {
    for (const response of this.#logStreams.get(id) ?? []) response.end('event: end\ndata: \n\n');
    this.#logStreams.delete(id);
  }

  /** Breaks the project's open log streams off mid-body (no `end` event). @param {string} id */
  breakLogStreams(id) {
    for (const response of this.#logStreams.get(id) ?? []) response.destroy();
    this.#logStreams.delete(id);
  }

  /** How many log streams of the project are open. @param {string} id */
  openLogStreams(id) {
    return this.#logStreams.get(id)?.size ?? 0;
  }

  /** True while a reboot keeps the unit off the network. */
  get rebooting() {
    return this.#rebootTimer !== undefined;
  }

  /**
   * Takes the unit off the network as a reboot does: open connections are cut and new ones
   * refused for `downMs`; then `apply` runs and the unit listens again at its address, or at
   * the host and port of `returnAt` that are given.
   * @param {number} downMs @param {() => void} [apply] @param {{ host?: string, port?: number }} [returnAt]
   */
  reboot(downMs, apply = () => {}, returnAt = {}) {
    if (this.#closed || this.#rebootTimer !== undefined) return;
    this.#disconnect();
    this.#server.close();
    this.lifecycle.emit('down');
    this.#rebootTimer = setTimeout(() => {
      this.#rebootTimer = undefined;
      apply();
      const before = this.#listening ?? { port: 0, host: '127.0.0.1' };
      const host = returnAt.host ?? before.host;
      const port = returnAt.port ?? before.port;
      this.#server.once('error', (error) => console.error('fake unit: back after reboot:', error));
      this.#server.listen(port, host, () => {
        const address = /** @type {import('node:net').AddressInfo} */ (this.#server.address());
        this.#listening = { port: address.port, host: address.address };
        this.address = `${address.address}:${address.port}`;
        this.url = `http://${this.address}`;
        this.lifecycle.emit('up');
      });
    }, downMs);
  }

  async close() {
    this.#closed = true;
    clearTimeout(this.#rebootTimer);
    this.#rebootTimer = undefined;
    this.#disconnect();
    await new Promise((resolve) => this.#server.close(() => resolve(undefined)));
  }

  #disconnect() {
    for (const client of this.#events.clients) client.terminate();
    for (const socket of this.#hungUpgrades) socket.destroy();
    for (const streams of this.#logStreams.values()) for (const r of streams) r.destroy();
    this.#logStreams.clear();
    this.#server.closeAllConnections();
  }

  /** @param {IncomingMessage} request @param {ServerResponse} response */
  async #handle(request, response) {
    const url = new URL(request.url ?? '/', 'http://fake-unit');
    const method = request.method ?? 'GET';
    const apiPath = url.pathname.startsWith(`${apiBase}/`)
      ? url.pathname.slice(apiBase.length)
      : url.pathname;
    const body = await readBody(request);
    /** @type {RecordedRequest} */
    const recorded = {
      method,
      path: `${url.pathname}${url.search}`,
      apiPath,
      headers: request.headers,
      body,
    };

    if (method === 'OPTIONS') {
      this.preflights.push(recorded);
      response.writeHead(204, {
        ...corsFor(request),
        'Access-Control-Allow-Methods': corsMethods,
        'Access-Control-Allow-Headers':
          request.headers['access-control-request-headers'] ?? corsHeaders,
        'Access-Control-Max-Age': '600',
      });
      response.end();
      return;
    }
    // Test-only control calls are not the unit's traffic: not recorded, never scripted.
    const controlled = this.#control?.(method, url.pathname, body);
    if (controlled) {
      const answer = await controlled;
      this.#send(request, response, answer.status, answer.body, answer.headers);
      return;
    }
    this.requests.push(recorded);

    const scripted = this.#takeScript(method, apiPath);
    if (scripted?.delayMs) await sleep(scripted.delayMs);
    if (scripted?.until) await scripted.until;
    if (scripted?.drop) {
      request.socket.destroy();
      return;
    }
    if (scripted?.hang) return;
    if (
      scripted &&
      (scripted.status !== undefined || scripted.body !== undefined || scripted.chunks)
    ) {
      await this.#sendScripted(request, response, scripted);
      return;
    }
    if (!url.pathname.startsWith(`${apiBase}/`)) {
      this.#send(request, response, 404, 'Not Found');
      return;
    }
    const logStream = /^\/management\/projects\/([^/]+)\/logs\/stream$/.exec(apiPath);
    if (method === 'GET' && logStream) {
      this.#openLogStream(
        request,
        response,
        decodeURIComponent(logStream[1] ?? ''),
        url.searchParams,
      );
      return;
    }
    const answer = answerApi(
      {
        method,
        query: url.searchParams,
        headers: request.headers,
        raw: body,
        json: () => (body.length === 0 ? undefined : JSON.parse(body.toString('utf8'))),
        state: this.state,
        emit: (type, data) => this.pushEvent(type, data),
      },
      apiPath,
      this.#extension,
    );
    if (answer.delayMs) await sleep(answer.delayMs);
    if (answer.drop) request.socket.destroy();
    else this.#send(request, response, answer.status, answer.body, answer.headers);
    const reboot = answer.reboot;
    if (reboot) finished(response, () => this.reboot(reboot.downMs, reboot.apply, reboot.returnAt));
  }

  /** @param {string} method @param {string} path */
  #takeScript(method, path) {
    const index = this.#scripts.findIndex((s) => s.method === method && pathMatches(s.path, path));
    const entry = this.#scripts[index];
    if (!entry) return undefined;
    if (entry.answer.times !== undefined && --entry.answer.times <= 0)
      this.#scripts.splice(index, 1);
    return entry.answer;
  }

  /** @param {IncomingMessage} request @param {ServerResponse} response @param {Scripted} scripted */
  async #sendScripted(request, response, scripted) {
    if (!scripted.chunks) {
      this.#send(request, response, scripted.status ?? 200, scripted.body, scripted.headers);
      return;
    }
    response.writeHead(scripted.status ?? 200, {
      ...corsFor(request),
      'Content-Type': 'text/event-stream',
      ...scripted.headers,
    });
    for (const chunk of scripted.chunks) {
      response.write(chunk);
      if (scripted.chunkDelayMs) await sleep(scripted.chunkDelayMs);
    }
    response.end();
  }

  /**
   * @param {IncomingMessage} request @param {ServerResponse} response @param {number} status
   * @param {unknown} body @param {Record<string, string>} [headers]
   */
  #send(request, response, status, body, headers = {}) {
    const [bytes, type] = encodeBody(body);
    response.writeHead(status, {
      ...corsFor(request),
      ...(type ? { 'Content-Type': type } : {}),
      ...headers,
    });
    response.end(bytes);
  }

  /**
   * @param {IncomingMessage} request @param {ServerResponse} response @param {string} id
   * @param {URLSearchParams} query
   */
  #openLogStream(request, response, id, query) {
    if (!this.state.projects.has(id)) {
      this.#send(request, response, 404, {
        code: 'RESOURCE_NOT_FOUND',
        message: `Project ${id} not found`,
        suggestion: 'List the projects to see which ones exist',
        path: `/management/projects/${id}/logs/stream`,
      });
      return;
    }
    response.writeHead(200, {
      ...corsFor(request),
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'no-cache',
    });
    const tail = Number(query.get('tail') ?? 1000);
    for (const line of (this.state.logs.get(id) ?? []).slice(-tail)) {
      response.write(`event: log\ndata: ${JSON.stringify(line)}\n\n`);
    }
    const open = this.#logStreams.get(id) ?? new Set();
    open.add(response);
    this.#logStreams.set(id, open);
    response.on('close', () => open.delete(response));
  }

  /**
   * @param {IncomingMessage} request @param {import('node:stream').Duplex} socket @param {Buffer} head
   */
  #upgrade(request, socket, head) {
    const path = new URL(request.url ?? '/', 'http://fake-unit').pathname;
    if (path !== `${apiBase}/events` || this.eventsMode === 'refuse') {
      socket.end('HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    if (this.eventsMode === 'hang') {
      const raw = /** @type {import('node:net').Socket} */ (socket);
      this.#hungUpgrades.add(raw);
      raw.on('close', () => this.#hungUpgrades.delete(raw));
      return;
    }
    this.eventOrigins.push(request.headers.origin);
    this.#events.handleUpgrade(request, socket, head, (client) =>
      this.#events.emit('connection', client),
    );
  }
}

/** @param {StartOptions} [options] */
export function startFakeUnit(options) {
  return FakeUnit.start(options);
}

export { FakeUnitState, defaultInfo, makeProject } from './unit.js';
