import { expect, test } from 'vitest';
import { colourCommand } from './code-colouring';

test.for([
  ['npm run start', { keyword: 'npm', rest: ' run start' }],
  ['npm\tinstall', { keyword: 'npm', rest: ' install' }],
  ['node index.js', { rest: 'node index.js' }],
  ['npm', { rest: 'npm' }],
  ['npx vite', { rest: 'npx vite' }],
] as const)('%j', ([code, parts]) => {
  expect(colourCommand(code)).toEqual(parts);
});
