import { describe, expect, test } from 'vitest';
import { DeviceApiError } from '$lib/device';
import { CoreError } from '$lib/host';
import { errorOrNameText, errorText, toError } from './error-text';

describe('error texts', () => {
  const refused = new DeviceApiError({
    code: 'CONFLICT',
    message: 'Busy',
    suggestion: '',
    path: '/x',
  });
  test.each([
    ['a core error text', new CoreError('Port 22 is not reachable'), 'Port 22 is not reachable'],
    ['a unit refusal', refused, `Error: ${refused.message}`],
    ['another error object', new TypeError('Failed to fetch'), 'TypeError: Failed to fetch'],
    ['a plain text', 'Command x not found', 'Command x not found'],
  ])('a toast shows %s as its text form', (_what, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  test.each([
    [
      'an error with a message',
      new RangeError('Sweep requires at least 2 points'),
      'Sweep requires at least 2 points',
    ],
    ['an error without one', new TypeError(''), 'TypeError'],
    ['a plain value', 42, '42'],
  ])('a run failure shows %s by its message or kind', (_what, error, text) => {
    expect(errorOrNameText(error)).toBe(text);
  });

  test('an error stays the same object; another value becomes an error with its text', () => {
    const error = new Error('x');
    expect(toError(error)).toBe(error);
    expect(toError('lost')).toEqual(new Error('lost'));
  });
});
