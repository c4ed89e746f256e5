/**
 * Annotations the document session and the views put on the transactions they
 * make for each other, so neither hands the other's edits back to it.
 */
import { Annotation, ChangeSet, EditorSelection, Transaction, type EditorState, type TransactionSpec } from "@codemirror/state";

/** The editor an edit came from. */
export type EditSource = "source" | "writing";

/** On every transaction the session or a view makes for the other side. */
export const editSource = Annotation.define<EditSource>();

/** True on the transaction that replaces the whole text with the disk text. */
export const diskReload = Annotation.define<boolean>();

/** The transaction that makes the whole text `text` as a reload from disk: the caret stays where it was, within the new text. */
export function diskTextReload(state: EditorState, text: string): TransactionSpec {
  return {
    changes: { from: 0, to: state.doc.length, insert: text },
    selection: EditorSelection.cursor(Math.min(state.selection.main.head, text.length)),
    annotations: [diskReload.of(true), editSource.of("source" as EditSource)],
  };
}

/**
 * An edit made in the other view (or read from disk) as transactions of the
 * source text's state. Its undo history puts the caret back where the
 * selection stood before a change, and the source text's selection stood
 * wherever the writer last left it there (the document's start in a source
 * view not shown yet): Ctrl+Z in the source view after words typed in the
 * writing view sent the caret there, and the next words with it. So the caret
 * is first put at the change's end, out of the history, and the selection
 * there was, carried over the change, is put back after it.
 */
export function editFromElsewhere(state: EditorState, changes: readonly { from: number; to: number; insert: string }[], annotations: Annotation<unknown>[]): Transaction[] {
  const set = ChangeSet.of([...changes], state.doc.length);
  let at = -1;
  set.iterChangedRanges((_fromA, toA) => {
    at = toA;
  });
  if (at < 0) return [state.update({ changes: set, annotations })];
  const aside = Transaction.addToHistory.of(false);
  const placed = state.update({ selection: EditorSelection.cursor(at), annotations: aside });
  const changed = placed.state.update({ changes: set, annotations });
  const back = changed.state.update({ selection: state.selection.map(set), annotations: aside });
  return [placed, changed, back];
}
