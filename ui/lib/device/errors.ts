import type { BaseIssue } from 'valibot';

type Issue = BaseIssue<unknown>;

/** A unit refused a call with its error body. Shown like any plain error (kind name "Error"). */
export class DeviceApiError extends Error {
  readonly code: string;
  readonly detail: string;
  readonly suggestion: string;
  readonly path: string;

  constructor(body: { code: string; message: string; suggestion: string; path: string }) {
    super(unitErrorText(body.message, body.code, body.suggestion, body.path));
    this.code = body.code;
    this.detail = body.message;
    this.suggestion = body.suggestion;
    this.path = body.path;
  }
}

/** The three-line layout of a unit error; a multi-line suggestion stays under its first line. */
function unitErrorText(message: string, code: string, suggestion: string, path: string): string {
  const indented = suggestion.replaceAll('\n', `\n${' '.repeat(16)}`);
  return `${message} (${code})\n    Suggestion: ${indented}\n    Path: ${path}`;
}

/** A reply that does not fit its record; the message is the JSON text of all findings. */
export class ReplyValidationError extends Error {
  readonly kind = 'validation';

  constructor(
    readonly issues: Issue[],
    readonly reply: unknown,
  ) {
    super(JSON.stringify(issues));
    this.name = 'ReplyValidationError';
  }
}

const rangeResources = {
  pin: { name: 'GPIO pin', numbered: 'a pin number', path: (n: number) => `/gpio/${n}` },
  'pin-config': {
    name: 'GPIO pin',
    numbered: 'a pin number',
    path: (n: number) => `/gpio/${n}/config`,
  },
  dut: { name: 'DUT id', numbered: 'a DUT ID', path: (n: number) => `/power/dut/${n}` },
  usb: { name: 'USB port', numbered: 'a USB port ID', path: (n: number) => `/power/usb/${n}` },
};

/** Raised before any request for a pin, DUT supply or USB port number outside the unit's range. */
export function clientRangeError(
  resource: keyof typeof rangeResources,
  index: number,
  count: number,
): Error {
  const { name, numbered, path } = rangeResources[resource];
  return new Error(
    unitErrorText(
      `Invalid ${name} ${index}`,
      'RESOURCE_NOT_FOUND',
      `Use ${numbered} between 0 and ${count - 1}`,
      path(index),
    ),
  );
}

function isUnitErrorBody(
  body: unknown,
): body is { code: string; message: string; suggestion: string; path: string } {
  if (typeof body !== 'object' || body === null) return false;
  const b = body as Record<string, unknown>;
  return ['code', 'message', 'suggestion', 'path'].every((key) => typeof b[key] === 'string');
}

/** Turns a refused reply into `DeviceApiError` or the plain request error; never returns. */
export async function throwDeviceError(response: Response, method: string): Promise<never> {
  let body: unknown;
  try {
    const isJson = response.headers.get('content-type')?.includes('application/json') ?? false;
    body = isJson ? await response.json() : await response.text();
  } catch {
    body = 'Failed to parse response body';
  }
  if (isUnitErrorBody(body)) throw new DeviceApiError(body);
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  throw new Error(
    `API request to ${method} ${response.url} failed with status ${response.status}: ${text}`,
  );
}
