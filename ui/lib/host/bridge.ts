import type { Kx4800Ipc } from './ipc';

// The shell injects the bridge at document start; browser tests inject a fake of it.
export function bridge(): Kx4800Ipc {
  const ipc = (globalThis as { window?: Window }).window?.__KX4800_IPC__;
  if (!ipc) throw new Error('The KX4800 host bridge is not available in this page');
  return ipc;
}
