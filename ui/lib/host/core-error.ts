/**
 * A failure the core reports: its message is the core's own error text, which the pages show
 * as it is, without a kind name in front.
 */
export class CoreError extends Error {
  override name = 'CoreError';
}
