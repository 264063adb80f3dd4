import { describe, expect, test } from 'vitest';
import { DeviceApiError } from '$lib/device';
import { CoreError } from '$lib/host';
import { errorText } from './error-text';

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
});
