import { afterEach, beforeEach } from 'vitest';
import { FakeUnit } from '../../../tests/fake-unit/server.js';

export {
  FakeUnit,
  FakeUnitState,
  defaultInfo,
  makeProject,
} from '../../../tests/fake-unit/server.js';

/** A fresh fake unit on 127.0.0.1 for every test of the calling file. */
export function useFakeUnit(): () => FakeUnit {
  let unit: FakeUnit | undefined;
  beforeEach(async () => {
    unit = await FakeUnit.start();
  });
  afterEach(async () => {
    await unit?.close();
    unit = undefined;
  });
  return () => {
    if (!unit) throw new Error('the fake unit runs only inside a test');
    return unit;
  };
}
