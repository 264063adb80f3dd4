import { readFileSync, writeFileSync } from 'node:fs';
import { logoRasters, logoVariant } from './logo-assets';

// Writes the symbol of the logo, in the page icon's colour, for the program's window and
// bundle icons (kept as core/resources/logo-symbol.svg, which the C++ build rasterises):
//   jiti logo-symbol.ts <logo.svg> <output.svg>
const [source, output] = process.argv.slice(2);
const icon = logoRasters.find((raster) => raster.symbolOnly);
if (source === undefined || output === undefined || icon === undefined) {
  throw new Error('usage: logo-symbol.ts <logo.svg> <output.svg>');
}
writeFileSync(output, logoVariant(readFileSync(source, 'utf8'), icon.color, true));
