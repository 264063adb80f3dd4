import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { logoDrawings, logoVariant, shippedDrawing } from './logo-assets';

const logo = readFileSync(
  fileURLToPath(new URL('../lib/assets/logo.svg', import.meta.url)),
  'utf8',
);

describe('the shipped logo drawings', () => {
  test.each(logoDrawings)(
    '$output is the whole drawing in $color, without comments',
    ({ color }) => {
      const shipped = shippedDrawing(logoVariant(logo, color));
      expect(shipped.startsWith('<svg ')).toBe(true);
      expect(shipped.endsWith('</svg>')).toBe(true);
      expect(shipped).not.toMatch(/<!--|-->|<\?xml/);
      expect(shipped.match(/<svg\b[^>]*>/)?.[0]).toContain(`color="${color}"`);
      expect(shipped).toContain('viewBox="0 0 3023 629"');
      // Every shape of the source survives.
      const shapes = (svg: string) => svg.match(/<(circle|polyline|path|ellipse)\b/g)?.length;
      expect(shapes(shipped)).toBe(shapes(logo));
    },
  );

  test('a comment spanning lines inside the drawing goes as well', () => {
    const svg = '<?xml version="1.0"?>\n<!-- a\n b -->\n<svg><!-- c --><g/></svg>\n';
    expect(shippedDrawing(svg)).toBe('<svg><g/></svg>');
  });
});
