/**
 * Runs every step, whatever became of the ones before, and raises the failure of the latest
 * step that failed.
 */
export async function attemptAll(steps: (() => Promise<unknown>)[]): Promise<void> {
  let failed = false;
  let failure: unknown;
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      failed = true;
      failure = error;
    }
  }
  if (failed) throw failure;
}

/**
 * Runs `body`, then the clean-up steps in every case. The body's failure is the one that
 * leaves; a clean-up failure leaves only after a body that succeeded.
 */
export async function withCleanup<T>(
  body: () => Promise<T>,
  cleanup: (() => Promise<unknown>)[],
): Promise<T> {
  let result: T;
  try {
    result = await body();
  } catch (error) {
    await attemptAll(cleanup).catch(() => {});
    throw error;
  }
  await attemptAll(cleanup);
  return result;
}
