import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

// The logo is drawn once (lib/assets/logo.svg, in currentColor). The two theme variants are
// written here as drawings in their colour (a raster at the drawing's size weighs a hundred
// times more); the page icon (the symbol alone, cropped from the same drawing) is rasterised.
const uiRoot = fileURLToPath(new URL('..', import.meta.url));
const source = join(uiRoot, 'lib/assets/logo.svg');
const generated = join(uiRoot, 'lib/assets/generated');

interface Raster {
  output: string;
  color: string;
  width: number;
  height: number;
  symbolOnly?: boolean;
}

export const logoDrawings: { output: string; color: string }[] = [
  { output: join(generated, 'logo-light.svg'), color: '#2B3B4B' },
  { output: join(generated, 'logo-dark.svg'), color: '#FFFFFF' },
];

export const logoRasters: Raster[] = [
  {
    output: join(uiRoot, 'static/favicon.png'),
    color: '#2B3B4B',
    width: 256,
    height: 256,
    symbolOnly: true,
  },
];

/** The drawing in one colour; the symbol is the square at the left, as high as the logo. */
export function logoVariant(svg: string, color: string, symbolOnly = false): string {
  let variant = svg.replace(/(<svg\b[^>]*?)\scolor="[^"]*"/, `$1 color="${color}"`);
  if (symbolOnly) {
    variant = variant.replace(
      /(<svg\b[^>]*?)\swidth="\d+"\sheight="(\d+)"\sviewBox="0 0 \d+ \d+"/,
      (_, head: string, height: string) =>
        `${head} width="${height}" height="${height}" viewBox="0 0 ${height} ${height}"`,
    );
  }
  return variant;
}

/** What the pages ship: the drawing without the XML prologue and the source's comments. */
export function shippedDrawing(svg: string): string {
  return svg
    .replace(/<\?xml[^>]*\?>/, '')
    .replace(/<!--[\s\S]*?-->/g, '')
    .trim();
}

function isCurrent(output: string, sourceTime: number): boolean {
  return (statSync(output, { throwIfNoEntry: false })?.mtimeMs ?? 0) >= sourceTime;
}

export function rasteriseLogo(): void {
  const svg = readFileSync(source, 'utf8');
  const sourceTime = statSync(source).mtimeMs;
  for (const drawing of logoDrawings) {
    if (isCurrent(drawing.output, sourceTime)) continue;
    mkdirSync(dirname(drawing.output), { recursive: true });
    writeFileSync(drawing.output, shippedDrawing(logoVariant(svg, drawing.color)) + '\n');
  }
  for (const raster of logoRasters) {
    if (isCurrent(raster.output, sourceTime)) continue;
    mkdirSync(dirname(raster.output), { recursive: true });
    execFileSync(
      'rsvg-convert',
      [
        '--width',
        String(raster.width),
        '--height',
        String(raster.height),
        '--format',
        'png',
        '--output',
        raster.output,
      ],
      { input: logoVariant(svg, raster.color, raster.symbolOnly) },
    );
  }
}

export function logoAssets(): Plugin {
  return { name: 'kx4800-logo-assets', buildStart: rasteriseLogo };
}
