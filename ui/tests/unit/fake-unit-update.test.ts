import { once } from 'node:events';
import { createServer } from 'node:net';
import { describe, expect, test } from 'vitest';
import { useFakeUnit } from '../support/fake-unit';

const fake = useFakeUnit();
const call = async (method: string, path: string, body?: string) => {
  const answer = await fetch(`${fake().url}/v0${path}`, { method, body });
  return answer.json();
};
const status = () => call('GET', '/management/update/status');

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** Uploads and installs a bundle, reading the status until the install is done. */
async function install(version: string) {
  fake().state.bundleVersion = version;
  await call('POST', '/management/update/upload', 'bundle');
  await call('POST', '/management/update/install');
  while ((await status()).state === 'installing');
}

async function reboot() {
  const up = once(fake().lifecycle, 'up');
  await call('POST', '/management/reboot');
  await up;
}

describe('fake unit firmware update', () => {
  test('returns where and under the name it was told, then confirms the boot', async () => {
    const port = await freePort();
    const before = fake().url;
    Object.assign(fake().state.firmwareUpdate, {
      rebootMs: 100,
      returnAt: { port },
      hostnameSuffix: '-2',
      pendingPolls: 1,
    });
    await install('1.5.0');
    await reboot();
    expect(fake().url).toBe(`http://127.0.0.1:${port}`);
    await expect(fetch(`${before}/v0/management/info`)).rejects.toThrow();
    expect(await call('GET', '/management/info')).toMatchObject({
      hostname: 'KX4816Q-000123-2',
      firmware_version: '1.5.0',
    });
    expect((await status()).boot).toBe('pending');
    expect((await status()).boot).toBe('confirmed');
  });

  test('a second update is not confirmed before the unit boots it', async () => {
    fake().state.firmwareUpdate.rebootMs = 100;
    await install('1.5.0');
    await reboot();
    expect((await status()).boot).toBe('confirmed');

    await install('1.6.0');
    // A status read between the install and the reboot (a late poll) still finds it pending.
    expect((await status()).boot).toBe('pending');
    await reboot();
    expect(await call('GET', '/management/info')).toMatchObject({ firmware_version: '1.6.0' });
    expect((await status()).boot).toBe('confirmed');
  });
});
