import type { FakeUnit } from '../../../../tests/fake-unit/server.js';
import type { App } from './app';

export interface ShellCore {
  expert?: boolean;
  policy?: 'boot' | 'none';
  /** The core's discovered units; read at each call. */
  discovered?: () => unknown[];
  /** The firmware manifest, or an error text to fail with. */
  manifest?: Record<string, string> | string;
}

export const manifest = {
  version: '9.0.0',
  notes: 'Faster everything.',
  pub_date: '2026-01-05T00:00:00Z',
  url: 'https://cdn.example/dist/kx4800-server/kx4800-9.0.0.raucb',
};

/** Scripts the core commands that the frame's start chain asks, and keeps ".local" off the network. */
export async function shellCore(app: App, core: ShellCore = {}): Promise<void> {
  const answer = core.manifest ?? { ...manifest, version: '0.0.1' };
  app.host
    .handle('is_expert_mode', () => core.expert ?? false)
    .handle('update_check_policy', () => core.policy ?? 'none')
    .handle('get_discovered_kx4800', () => core.discovered?.() ?? [])
    .handle('fetch_server_firmware_manifest', () => {
      if (typeof answer === 'string') throw new Error(answer);
      return answer;
    });
  // Multicast DNS names are never resolved from the tests; the aborted tries log as failed loads.
  app.allowConsoleError(/^Failed to load resource: net::ERR_FAILED$/);
  await app.page.route(/^http:\/\/[^/]*\.local(:\d+)?\//, (route) => route.abort());
}

/** The discovery record of a fake unit on 127.0.0.1. */
export function recordOf(unit: FakeUnit, hostname = unit.state.info.hostname) {
  return { ips: ['127.0.0.1'], hostname, port: Number(unit.address.split(':')[1]) };
}

/** Gives a fake unit another identity. */
export function identify(unit: FakeUnit, fields: Record<string, unknown>): FakeUnit {
  unit.state.info = { ...unit.state.info, ...fields };
  return unit;
}
