import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { logoDrawings, logoRasters, logoVariant } from './logo-assets';

// The program's copies of the logo (core/resources) are drawn from the same source as the pages'.
const repo = (path: string) => fileURLToPath(new URL(`../../${path}`, import.meta.url));
const drawing = readFileSync(repo('ui/lib/assets/logo.svg'), 'utf8');

describe("the program's logo files match the drawing", () => {
  test('the icon symbol is the cropped drawing in the page icon colour', () => {
    const icon = logoRasters.find((raster) => raster.symbolOnly);
    expect(icon).toBeDefined();
    expect(readFileSync(repo('core/resources/logo-symbol.svg'), 'utf8')).toBe(
      logoVariant(drawing, icon!.color, true),
    );
  });

  test('the report logo is the light variant at full size', () => {
    const light = logoDrawings.find((variant) => variant.output.endsWith('logo-light.svg'))!;
    const rendered = execFileSync(
      'rsvg-convert',
      ['--width', '3023', '--height', '629', '--format', 'png'],
      { input: logoVariant(drawing, light.color) },
    );
    expect(Buffer.compare(rendered, readFileSync(repo('core/resources/logo.png')))).toBe(0);
  });
});
