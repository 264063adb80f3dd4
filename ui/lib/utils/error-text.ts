/** How an error reads in a toast: kind name and message for error objects, anything else as is. */
export function errorText(error: unknown): string {
  return error instanceof Error ? `${error.name}: ${error.message}` : String(error);
}

/** The message alone, for places that show no kind name. */
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
