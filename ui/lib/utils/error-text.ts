import { CoreError } from '$lib/host/core-error';

/**
 * How an error reads in a toast: kind name and message for error objects; the core's error
 * texts, and anything else, as they are.
 */
export function errorText(error: unknown): string {
  if (error instanceof CoreError) return error.message;
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/** The message alone, for places that show no kind name. */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The message, or the kind name when the message is empty; other values as text. */
export function errorOrNameText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name;
  return String(error);
}

/** An error as it is; any other value as an error with that value's text. */
export function toError(value: unknown): Error {
  return value instanceof Error ? value : new Error(String(value));
}
