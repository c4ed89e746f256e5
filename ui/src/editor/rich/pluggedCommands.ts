/**
 * The format commands the parts of the writing view make live (formulas,
 * pictures, tables, code, characters): each part says how one catalogue
 * command reads its state and runs as a `FormatCommandSource`, and the module
 * that puts the writing view together plugs it in here. The format list
 * (`formatCommands`) reads them; this registry knows no part.
 */
import type { EditorState } from "@milkdown/kit/prose/state";
import type { DialogKind } from "./dialogs";
import type { WritingHost } from "./host";

/** What a command's state is read from, read once per build. */
export interface FormatContext {
  controller: WritingHost;
  state: EditorState;
  /** The formats active at the selection. */
  formats: ReadonlySet<string>;
  /** Whether the caret is in a table, and in one of its cells (not the table selected whole). */
  inTable: boolean;
  inCell: boolean;
  /** The document's path, or null when never saved. */
  path: string | null;
  openDialog(kind: DialogKind): void;
  openDocument(path: string, anchor?: string): void;
}

/** A command's live part: its action, and its state where it has one. */
export interface LiveCommand {
  run(): void;
  disabled?: boolean;
  active?: boolean;
  title?: string;
  keywords?: string;
}

/** Makes one catalogue command live for the current state, or leaves it out (null). */
export type FormatCommandSource = (context: FormatContext) => LiveCommand | null;

const plugged = new Map<string, FormatCommandSource>();

/** Plugs in the live part of the command `id`; the answer takes it out again. */
export function registerFormatCommand(id: string, source: FormatCommandSource): () => void {
  plugged.set(id, source);
  return () => {
    if (plugged.get(id) === source) plugged.delete(id);
  };
}

/** The live part plugged in for the command `id`, or none: the format list's own, if it has one, serves then. */
export function pluggedCommand(id: string): FormatCommandSource | undefined {
  return plugged.get(id);
}
