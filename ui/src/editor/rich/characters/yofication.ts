/**
 * Yofication: in a Russian document the words of the fixed list get their ё
 * back, or, when none is left to restore, lose it again, across the prose
 * (never in code, nor in addresses, which the word rules leave alone), as one
 * step to undo. Each change replaces exactly one letter with one, so no
 * position moves and every mark stays where it was.
 */
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { yoChanges, type YoChange } from "../../../document/yo";
import { isProse, readBlock } from "../typography/family";

/** Whether yofication applies to a document's language: its primary subtag is "ru". */
export function yoficationApplies(lang: string): boolean {
  return lang.split("-")[0]!.toLowerCase() === "ru";
}

/** The transaction restoring (or, when none is left, removing) the list's ё, or null when nothing would change. */
export function yofication(state: EditorState): Transaction | null {
  const blocks: { start: number; text: string }[] = [];
  state.doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (isProse(node)) blocks.push({ start: pos + 1, text: readBlock(node, { lines: true }) });
    return false;
  });
  const gather = (restore: boolean) => blocks.flatMap(({ start, text }) => yoChanges(text, restore).map((change: YoChange) => ({ at: start + change.at, char: change.char })));
  let changes = gather(true);
  if (changes.length === 0) changes = gather(false);
  if (changes.length === 0) return null;
  const tr = state.tr;
  for (const change of changes) {
    const node = tr.doc.nodeAt(change.at);
    if (!node?.isText) continue;
    tr.replaceWith(change.at, change.at + 1, state.schema.text(change.char, node.marks));
  }
  return tr.scrollIntoView();
}
