import type { SessionState } from '$lib/device';

/**
 * The question asked before a run takes a unit that another client holds. One question at a
 * time: the dialog shows it until the operator answers, and every way of closing it but
 * "Continue" answers no.
 */
export class TakeoverPrompt {
  open = $state(false);
  label = $state('');
  kind = $state('');
  #answer: ((yes: boolean) => void) | undefined;

  ask(state: Pick<SessionState, 'label' | 'kind'>): Promise<boolean> {
    // A question still open (a page left mid-question) is answered no before the next.
    this.answer(false);
    this.label = state.label || 'another client';
    this.kind = state.kind || 'remote';
    this.open = true;
    return new Promise((resolve) => (this.#answer = resolve));
  }

  answer(yes: boolean): void {
    const resolve = this.#answer;
    this.#answer = undefined;
    this.open = false;
    this.label = '';
    this.kind = '';
    resolve?.(yes);
  }
}
