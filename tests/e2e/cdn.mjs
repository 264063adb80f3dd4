// A stand-in for the maker's content host, for whole-program tests: an HTTPS server on
// loopback under the content host's name, with a certificate made for the run. The program
// reaches it when started with `cdnMounts()`: in its own mount namespace the host name is
// resolved to loopback by /etc/hosts and the certificate is the whole trust store, so nothing
// leaves the machine and the program's own HTTPS path is what gets tested.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

export const contentHost = 'cdn.morvanta.com';
export const manifestPath = '/dist/kx4800-server/latest.json';

/**
 * Starts the server. `files` maps paths to Buffers or objects (served as JSON). A path's answer
 * can be changed with `serve(path, how)`: 'whole' (the default), 'missing' (404) or 'cut' (the
 * full Content-Length is declared but the connection is closed half-way through the body).
 * Returns { url(path), serve, requests, mounts, close() }.
 */
export async function startCdn(files) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kx4800-cdn-'));
  const key = path.join(dir, 'key.pem');
  const certificate = path.join(dir, 'cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-keyout',
      key,
      '-out',
      certificate,
      '-days',
      '2',
      '-subj',
      `/CN=${contentHost}`,
      '-addext',
      `subjectAltName=DNS:${contentHost}`,
    ],
    { stdio: 'ignore' },
  );
  const hosts = path.join(dir, 'hosts');
  writeFileSync(hosts, `127.0.0.1 localhost\n127.0.0.1 ${contentHost}\n`);

  /** @type {Map<string, 'whole' | 'missing' | 'cut'>} */
  const modes = new Map();
  const requests = [];
  const server = https.createServer(
    { key: readFileSync(key), cert: readFileSync(certificate) },
    (request, response) => {
      const wanted = new URL(request.url ?? '/', `https://${contentHost}`).pathname;
      requests.push({ path: wanted, headers: request.headers });
      const file = files[wanted];
      const mode = modes.get(wanted) ?? 'whole';
      if (file === undefined || mode === 'missing') {
        response.writeHead(404, { 'Content-Type': 'text/plain' });
        response.end('not here');
        return;
      }
      const body = Buffer.isBuffer(file) ? file : Buffer.from(JSON.stringify(file));
      response.writeHead(200, {
        'Content-Type': Buffer.isBuffer(file) ? 'application/octet-stream' : 'application/json',
        'Content-Length': String(body.length),
      });
      if (mode === 'cut') {
        response.write(body.subarray(0, body.length >> 1), () => response.destroy());
        return;
      }
      response.end(body);
    },
  );
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(443, '127.0.0.1', resolve);
  });
  return {
    url: (file) => `https://${contentHost}${file}`,
    /** @param {string} file @param {'whole' | 'missing' | 'cut'} how */
    serve: (file, how) => modes.set(file, how),
    requests,
    /** For startApp's `mounts`: files put over the system's in the program's mount namespace. */
    mounts: { '/etc/hosts': hosts, '/etc/ssl/certs/ca-certificates.crt': certificate },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
