/**
 * The unsaved-work question: one at a time. The store asks and waits; the
 * frame draws the question from the state and hands the writer's answer
 * back through `answerDiscard`.
 */
import { patch } from "./workspaceState";

/** What the writer chose. */
export type DiscardAnswer = "save" | "discard" | "cancel";

let waiting: ((answer: DiscardAnswer) => void) | null = null;

/** Asks the question; a second question while one is on screen is answered "cancel" at once. */
export function askDiscard(message: string, saveLabel: string): Promise<DiscardAnswer> {
  if (waiting) return Promise.resolve("cancel");
  return new Promise((resolve) => {
    waiting = resolve;
    patch({ discard: { message, saveLabel } });
  });
}

/** Hands the writer's answer to the question on screen. */
export function answerDiscard(answer: DiscardAnswer): void {
  const resolve = waiting;
  waiting = null;
  patch({ discard: null });
  resolve?.(answer);
}

/** Drops a question left open (tests, page teardown). */
export function resetQuestions(): void {
  waiting?.("cancel");
  waiting = null;
}
