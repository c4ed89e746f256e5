/**
 * The writing view's catch-ups with its source: the tag its own transactions
 * carry when they bring the view's document to what the session holds, and
 * the transaction that replaces only what differs, so a catch-up leaves the
 * blocks it did not change, and their drawn views, as they were.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Selection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { keepBlankParagraphs } from "./projection";

/** The tag of the view's own catch-ups with the source; its value is the session generation read. */
export const SOURCE_META = "kavelu:source";

/** A transaction replacing only the stretch where `state`'s document and `next` (with the view's blank paragraphs kept) differ. */
export function replaceDifference(state: EditorState, next: ProseNode): Transaction {
  const target = keepBlankParagraphs(state.doc, next);
  const tr = state.tr;
  const start = state.doc.content.findDiffStart(target.content);
  if (start === null) return tr;
  const ends = state.doc.content.findDiffEnd(target.content)!;
  let endA = ends.a;
  let endB = ends.b;
  const overlap = start - Math.min(endA, endB);
  if (overlap > 0) {
    endA += overlap;
    endB += overlap;
  }
  tr.replace(start, endA, target.slice(start, endB));
  const head = Math.min(state.selection.head, tr.doc.content.size);
  tr.setSelection(Selection.near(tr.doc.resolve(head)));
  return tr;
}
