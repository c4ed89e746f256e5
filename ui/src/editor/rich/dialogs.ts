/**
 * The dialogs a format command opens over the writing view, one at a time:
 * each part of the view offers its own (links, pictures, tables, code
 * languages, characters), the module that puts the writing view together
 * registers them here, and the writing pane shows the one asked for.
 */
import type { ComponentType } from "react";
import type { WritingHost } from "./host";

export type DialogKind = "link" | "image" | "table" | "code" | "character";

export interface WritingDialogProps {
  controller: WritingHost;
  /** The document's path, or null when never saved. */
  path: string | null;
  close(): void;
}

const dialogs = new Map<DialogKind, ComponentType<WritingDialogProps>>();

/** Registers the dialog of a kind; the answer takes it out again. */
export function registerDialog(kind: DialogKind, dialog: ComponentType<WritingDialogProps>): () => void {
  dialogs.set(kind, dialog);
  return () => {
    if (dialogs.get(kind) === dialog) dialogs.delete(kind);
  };
}

/** The dialog registered for a kind, or none: a command that would open it is left out. */
export function dialogFor(kind: DialogKind): ComponentType<WritingDialogProps> | undefined {
  return dialogs.get(kind);
}
