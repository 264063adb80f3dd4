import { DeviceApiError } from '$lib/device';

/** Refusals that a second attempt cannot change: the session is gone or was never there. */
const FINAL_CODES = new Set(['DEVICE_NOT_OPEN', 'ACCESS_REVOKED']);

type AnyFunction = (...args: unknown[]) => unknown;

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return (
    (typeof value === 'object' || typeof value === 'function') &&
    value !== null &&
    typeof (value as { then?: unknown }).then === 'function'
  );
}

/** An object with operations of its own (a group, a pin, a port); plain records are data. */
function hasOperations(value: object): boolean {
  for (let o: object | null = value; o && o !== Object.prototype; o = Object.getPrototypeOf(o)) {
    for (const key of Object.getOwnPropertyNames(o)) {
      if (key === 'constructor') continue;
      const descriptor = Object.getOwnPropertyDescriptor(o, key);
      if (descriptor && typeof descriptor.value === 'function') return true;
    }
  }
  return false;
}

/**
 * A view of a unit handle through which every operation, also of its groups and of the handles
 * they give, is tried once more when it fails — unless the run was stopped meanwhile or the
 * unit said the session is not (or no longer) ours. The underlying object stays the receiver,
 * so an operation built on others of its object counts as one call. One underlying object
 * gives one view; plain values and the values of pending results pass unchanged.
 */
export function withRetryOnce<T extends object>(handle: T, stopSignal: AbortSignal): T {
  const views = new WeakMap<object, object>();
  const operations = new WeakMap<object, Map<AnyFunction, AnyFunction>>();

  const isFinal = (error: unknown): boolean =>
    stopSignal.aborted || (error instanceof DeviceApiError && FINAL_CODES.has(error.code));

  const present = (value: unknown): unknown => {
    if (isThenable(value)) return value;
    if (typeof value === 'function') return viewOf(value as AnyFunction, undefined);
    if (typeof value === 'object' && value !== null && hasOperations(value)) {
      return viewOf(value, undefined);
    }
    return value;
  };

  const retrying = (attempt: () => unknown): unknown => {
    let first: unknown;
    try {
      first = attempt();
    } catch (error) {
      if (isFinal(error)) throw error;
      return present(attempt());
    }
    if (!isThenable(first)) return present(first);
    return Promise.resolve(first).then(
      (value) => value,
      (error: unknown) => {
        if (isFinal(error)) throw error;
        return attempt();
      },
    );
  };

  const operationOf = (target: object, fn: AnyFunction): AnyFunction => {
    let known = operations.get(target);
    if (!known) operations.set(target, (known = new Map()));
    let operation = known.get(fn);
    if (!operation) {
      operation = (...args: unknown[]) => retrying(() => Reflect.apply(fn, target, args));
      known.set(fn, operation);
    }
    return operation;
  };

  // The proxies stand on empty targets so that frozen or non-configurable fields of the
  // underlying object cannot clash with the proxy invariants.
  function viewOf(target: object, receiver: unknown): object {
    const known = views.get(target);
    if (known) return known;
    const stand = typeof target === 'function' ? function () {} : {};
    const view = new Proxy(stand, {
      get: (_stand, key) => {
        const value: unknown = Reflect.get(target, key, target);
        if (typeof value === 'function') return operationOf(target, value as AnyFunction);
        if (typeof value === 'object' && value !== null && hasOperations(value)) {
          return viewOf(value, undefined);
        }
        return value;
      },
      has: (_stand, key) => Reflect.has(target, key),
      apply: (_stand, thisArg, args: unknown[]) =>
        retrying(() => Reflect.apply(target as AnyFunction, receiver ?? thisArg, args)),
    });
    views.set(target, view);
    return view;
  }

  return viewOf(handle, undefined) as T;
}
