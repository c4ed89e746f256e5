/**
 * The read-only guard: nothing typed, pasted, dropped, cut or replaced gets
 * in, while a reload from disk and the session's own edits (the writing view's,
 * a save that rewrites picture paths) still do.
 */
import { EditorState, type Extension } from "@codemirror/state";
import { diskReload, editSource } from "../session/annotations";

/** What the `editing` slot holds for a read-only document. */
export const readOnlyGuard: Extension = [
  EditorState.readOnly.of(true),
  EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged) return tr;
    if (tr.annotation(diskReload) || tr.annotation(editSource) !== undefined) return tr;
    return [];
  }),
];
