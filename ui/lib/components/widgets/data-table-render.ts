import type { Component, Snippet } from 'svelte';

/** A cell or header that renders a snippet with its arguments. */
export class RenderSnippet<T = unknown> {
  constructor(
    readonly snippet: Snippet<[T]>,
    readonly params: T,
  ) {}
}

/** A cell or header that renders a component with its properties. */
export class RenderComponent<P extends Record<string, unknown> = Record<string, unknown>> {
  constructor(
    readonly component: Component<P>,
    readonly props: P,
  ) {}
}

export function renderSnippet<T>(snippet: Snippet<[T]>, params: T): RenderSnippet<T> {
  return new RenderSnippet(snippet, params);
}

export function renderComponent<P extends Record<string, unknown>>(
  component: Component<P>,
  props: P,
): RenderComponent<P> {
  return new RenderComponent(component, props);
}

export type Renderable =
  string | number | null | undefined | RenderSnippet<never> | RenderComponent<never>;

/** Resolves a header or cell template (a value or a function of its context). */
export function resolveTemplate(template: unknown, context: unknown): unknown {
  return typeof template === 'function' ? (template as (c: unknown) => unknown)(context) : template;
}
