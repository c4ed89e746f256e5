/**
 * The questions the store asks the writer, one of each at a time: the
 * unsaved-work question and a yes-or-no confirmation. The store asks and
 * waits; the frame draws the question from the state and hands the writer's
 * answer back through `answerDiscard` or `answerConfirm`.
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

let confirming: ((yes: boolean) => void) | null = null;

/** Asks a yes-or-no question; a second one while one is on screen is answered no at once. */
export function askConfirm(title: string, message: string, confirmLabel: string): Promise<boolean> {
  if (confirming) return Promise.resolve(false);
  return new Promise((resolve) => {
    confirming = resolve;
    patch({ confirm: { title, message, confirmLabel } });
  });
}

/** Hands the writer's answer to the confirmation on screen. */
export function answerConfirm(yes: boolean): void {
  const resolve = confirming;
  confirming = null;
  patch({ confirm: null });
  resolve?.(yes);
}

/** Drops a question left open (tests, page teardown). */
export function resetQuestions(): void {
  waiting?.("cancel");
  waiting = null;
  confirming?.(false);
  confirming = null;
}
