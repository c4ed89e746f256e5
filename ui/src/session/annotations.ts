/**
 * Annotations the document session and the views put on the transactions they
 * make for each other, so neither hands the other's edits back to it.
 */
import { Annotation, EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";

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
