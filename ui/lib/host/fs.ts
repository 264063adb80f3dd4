import { invoke } from './invoke';

// Every operation works only on a path returned by an open or save dialog in this run.

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('host:fs.exists', { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke('host:fs.mkdir', { path, ...options });
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('host:fs.read_dir', { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>('host:fs.read_file', { path }));
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('host:fs.read_text_file', { path });
}

export function readTextFileLines(path: string): Promise<string[]> {
  return invoke<string[]>('host:fs.read_text_file_lines', { path });
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke('host:fs.write_text_file', { path, contents });
}
