/**
 * Request time-outs (1 s unless a call says otherwise) belong to the unit client, but on a
 * loaded test machine the fake unit — in the same process as the client, or driving the
 * browser — may need longer than that to answer a call whose time-out is not what the test is
 * about. Tests therefore run every `AbortSignal.timeout` `scale` times longer; a test of a
 * time-out itself replaces `AbortSignal.timeout` with a signal it fires.
 *
 * Self-contained: the page tests hand this function to the browser as an init script.
 */
export function stretchAbortTimeouts(scale: number): void {
  const mark = globalThis as { __kx4800TimeoutsStretched?: boolean };
  if (mark.__kx4800TimeoutsStretched) return;
  mark.__kx4800TimeoutsStretched = true;
  const real = AbortSignal.timeout.bind(AbortSignal);
  AbortSignal.timeout = (ms: number) => real(ms * scale);
}

/** How much longer request time-outs run in tests (KX4800_TEST_TIMEOUT_SCALE, default 10). */
export const timeoutScale = Number(globalThis.process?.env.KX4800_TEST_TIMEOUT_SCALE ?? 10);
