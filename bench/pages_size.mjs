// Compressed size of the embedded pages: every file of the page build, Brotli at the quality
// the program embeds them with (11, window 22), summed; then the largest files.
//   node bench/pages_size.mjs [ui/build] [how many to list]
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const root = process.argv[2] ?? "ui/build";
const listed = Number(process.argv[3] ?? 12);

function* filesBelow(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* filesBelow(path);
    else if (entry.isFile()) yield path;
  }
}

const rows = [];
for (const path of filesBelow(root)) {
  const data = readFileSync(path);
  const packed = brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_DEFAULT_WINDOW,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  });
  rows.push({
    name: relative(root, path),
    raw: data.length,
    stored: packed.length,
  });
}
rows.sort((a, b) => b.stored - a.stored);
const kb = (bytes) => (bytes / 1024).toFixed(1).padStart(7);
const total = rows.reduce((sum, row) => sum + row.stored, 0);
const raw = rows.reduce((sum, row) => sum + row.raw, 0);
console.log(
  `pages: ${rows.length} files, ${kb(raw)} KiB raw, ${kb(total)} KiB stored (${total} bytes)`,
);
for (const row of rows.slice(0, listed)) {
  console.log(`  ${kb(row.stored)} KiB  ${kb(row.raw)} KiB raw  ${row.name}`);
}
