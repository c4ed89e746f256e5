/**
 * The snapshot an AI card or the AI dialog works on (an edit target): the
 * text to send, a little of what surrounds it, whether the document is still
 * as it was, and how an answer goes back in as one step undo takes back. The
 * writing view makes its own; this file makes the source view's.
 */
import { isolateHistory } from "@codemirror/commands";
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { LocalizedError } from "../errors";

export type EditScope = "selection" | "document";
export type EditAction = "replace" | "insert";
export type EditView = "writing" | "source";

export interface EditTarget {
  text: string;
  before: string;
  after: string;
  valid(): boolean;
  apply(markdown: string, action: EditAction): void;
}

/** The largest selection or document a target holds, in UTF-16 code units. */
export const INPUT_LIMIT = 1_048_576;
/** How much text either side of a selection a target keeps. */
export const CONTEXT_CHARS = 500;
/** The user event of an AI answer's transaction in the source view. */
export const AI_EVENT = "input.ai";

/** What capturing needs of a document session. */
export interface TargetSession {
  readonly mode: string;
  readonly activeEditor: "source" | "writing";
  readonly info: { readonly paged?: boolean };
  readonly offset: number;
  readonly generation: number;
  readonly closed: boolean;
  readonly projectionDirty: boolean;
  readonly sourceView: { readonly view: EditorView } | null;
  readonly projection: unknown;
  text(): string;
}

interface WritingCapture {
  captureEdit(scope: EditScope): EditTarget | null;
}

function writingCapture(projection: unknown): WritingCapture | null {
  const view = projection as Partial<WritingCapture> | null;
  return view && typeof view.captureEdit === "function" ? (view as WritingCapture) : null;
}

function worksInWriting(session: TargetSession): boolean {
  return session.mode !== "source" && (session.mode === "writing" || session.activeEditor === "writing");
}

/**
 * The target for the selection or the whole document, from the writing view
 * when the writer works there, else from the source view. Throws a localized
 * error when there is nothing that can be sent.
 */
export function captureEdit(session: TargetSession, scope: EditScope): EditTarget {
  if (scope === "document") {
    if (session.text().length > INPUT_LIMIT) throw new LocalizedError("ui.aiDocumentLimit");
    if (session.info.paged) throw new LocalizedError("ui.aiPagedLimit");
  }
  if (worksInWriting(session)) {
    const target = writingCapture(session.projection)?.captureEdit(scope);
    if (target) return target;
  }
  const port = session.sourceView;
  if (!port) throw new LocalizedError("ui.waitEditor");
  const view = port.view;
  const doc = view.state.doc;
  const main = view.state.selection.main;
  const from = scope === "document" ? 0 : main.from;
  const to = scope === "document" ? doc.length : main.to;
  if (to - from > INPUT_LIMIT) throw new LocalizedError("ui.aiSelectionLimit");
  const generation = session.generation;
  const offset = session.offset;
  let applied = false;
  const valid = () =>
    !applied && !view.composing && !session.closed && session.generation === generation && session.offset === offset &&
    !session.projectionDirty && session.sourceView === port && port.view === view && view.state.doc === doc;
  return {
    text: doc.sliceString(from, to),
    before: scope === "document" ? "" : doc.sliceString(Math.max(0, from - CONTEXT_CHARS), from),
    after: scope === "document" ? "" : doc.sliceString(to, Math.min(doc.length, to + CONTEXT_CHARS)),
    valid,
    apply(markdown, action) {
      if (!valid()) throw new LocalizedError("ui.resultStale");
      const insert = action === "insert" ? `\n\n${markdown}` : markdown;
      const at = action === "insert" ? to : from;
      const start = action === "insert" ? to + 2 : from;
      applied = true;
      view.dispatch({
        changes: { from: at, to, insert },
        ...(scope === "selection" ? { selection: EditorSelection.range(start, start + markdown.length) } : {}),
        userEvent: AI_EVENT,
        // A step of its own: one undo takes the answer back, and only it.
        annotations: isolateHistory.of("full"),
        scrollIntoView: true,
      });
      view.focus();
    },
  };
}
