/**
 * Annotations the document session and the views put on the transactions they
 * make for each other, so neither hands the other's edits back to it.
 */
import { Annotation } from "@codemirror/state";

/** The editor an edit came from. */
export type EditSource = "source" | "writing";

/** On every transaction the session or a view makes for the other side. */
export const editSource = Annotation.define<EditSource>();

/** True on the transaction that replaces the whole text with the disk text. */
export const diskReload = Annotation.define<boolean>();
