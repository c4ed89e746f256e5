/**
 * Where a change the engine prepared lands in the window: the version
 * history's restores (and later the assistant's results) go in as one step
 * the writer can undo, in the view the writer works in. The document is
 * reached through the small interface below, which the document session
 * meets, so this stays below the session and the views.
 */
import { isolateHistory, undo } from "@codemirror/commands";
import type { EditorView } from "@codemirror/view";
import { LocalizedError } from "./errors";
import type { AuthorshipSpan } from "./history";

/** A change in UTF-16 offsets of the engine's whole text. */
export interface TargetChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * The view a change was made in: "writing" and "source" can take it back
 * with their undo; "engine" is a paged document's whole-text edit, which no
 * undo of the window reaches.
 */
export type TargetView = "writing" | "source" | "engine";

/** What the writing view offers: a restore as one undoable step of its own, and its undo. */
export interface WritingTarget {
  /** The restore as one undoable step, with the spans the restored text carries. */
  restoreSource(change: TargetChange, spans?: readonly AuthorshipSpan[]): boolean;
  undo(): boolean;
}

/** What applying and undoing need of a document session. */
export interface EditingSession {
  readonly readOnly: boolean;
  /** The mode the tab shows ("source", "writing" or "split"). */
  readonly mode: string;
  /** The editor the writer last worked in. */
  readonly activeEditor: "source" | "writing";
  readonly info: { readonly paged?: boolean };
  /** Where the loaded stretch begins in the whole text. */
  readonly offset: number;
  readonly sourceView: { readonly view: EditorView } | null;
  readonly projection: unknown;
  authorship: AuthorshipSpan[] | null;
  flush(): Promise<void>;
  editWhole(changes: readonly TargetChange[]): Promise<void>;
}

/** The user event of a restore's transaction in the source view. */
export const RESTORE_EVENT = "input.restore";

function writingTarget(projection: unknown): WritingTarget | null {
  const target = projection as Partial<WritingTarget> | null;
  return target && typeof target.restoreSource === "function" && typeof target.undo === "function" ? (target as WritingTarget) : null;
}

function worksInWriting(session: EditingSession): boolean {
  if (session.mode === "source") return false;
  return session.mode === "writing" || session.activeEditor === "writing";
}

/**
 * Applies an engine-prepared change as one undoable step, with `spans` as
 * the document's authorship afterwards, and sends it. It goes into the
 * writing view when the writer works there and the view can take it; for a
 * paged document it is a whole-text edit of the engine; else it is one
 * transaction of the source view. Answers the view used. A read-only
 * document refuses with "ui.historyReadOnly", a source view not yet there
 * with "ui.waitEditor".
 */
export async function applyRestore(session: EditingSession, change: TargetChange, spans: readonly AuthorshipSpan[]): Promise<TargetView> {
  if (session.readOnly) throw new LocalizedError("ui.historyReadOnly");
  const writing = worksInWriting(session) ? writingTarget(session.projection) : null;
  if (writing && !session.info.paged && writing.restoreSource(change, spans)) {
    session.authorship = [...spans];
    await session.flush();
    return "writing";
  }
  if (session.info.paged) {
    await session.editWhole([change]);
    return "engine";
  }
  const view = session.sourceView?.view;
  if (!view) throw new LocalizedError("ui.waitEditor");
  const length = view.state.doc.length;
  const from = Math.min(Math.max(change.from - session.offset, 0), length);
  const to = Math.min(Math.max(change.to - session.offset, from), length);
  view.dispatch({
    changes: { from, to, insert: change.insert },
    userEvent: RESTORE_EVENT,
    // A step of its own: neither the writing before nor the typing after joins it.
    annotations: isolateHistory.of("full"),
    scrollIntoView: true,
  });
  session.authorship = [...spans];
  await session.flush();
  return "source";
}

/** Takes back the last step of a view; false when nothing was taken back. */
export function undoIn(session: EditingSession, view: TargetView): boolean {
  if (view === "engine") return false;
  if (view === "writing") return writingTarget(session.projection)?.undo() ?? false;
  const editor = session.sourceView?.view;
  return editor ? undo(editor) : false;
}
