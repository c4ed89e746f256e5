/**
 * The places asked for before an editor was there to take them (the caret, an
 * offset of the whole text, a line, a heading's anchor), put into the mounted
 * editor once it is. Each claim answers whether its place was dealt with; the view
 * or the store that asked claims again until it was.
 */
import type { ViewMode } from "../services/settings";
import type { SourcePort, WritingPort } from "./editorPort";

/** What a claim reads of its session, and the places asked for that it takes. */
export interface ClaimingSession {
  pendingFocus: boolean;
  pendingAnchor: string | null;
  /** A line from 1, in the whole document. */
  pendingLine: number | null;
  /** An offset of the whole text. */
  pendingCaret: number | null;
  readonly mode: ViewMode;
  readonly projection: WritingPort | null;
  readonly sourceView: SourcePort | null;
  /** Where the loaded segment begins in the whole text, and its first line. */
  readonly offset: number;
  readonly startLine: number;
  holds(at: number): boolean;
  revealAnchor(anchor: string): boolean;
}

/**
 * Puts the caret into the mounted editor when one was asked for; whether it took it.
 * A dialog, the palette or a bar that keeps the caret, opened while the editor was
 * being made, keeps the focus. A source view hidden behind the writing view that is
 * still being made cannot take it: the caret stays asked for until the writing view
 * is there.
 */
export function claimFocus(session: ClaimingSession): boolean {
  if (!session.pendingFocus) return false;
  const active = document.activeElement;
  if (active?.closest('.dialog, [aria-modal="true"], [data-keeps-caret]')) return false;
  if (session.mode !== "source" && session.projection?.focus()) {
    session.pendingFocus = false;
    return true;
  }
  const editor = session.sourceView;
  if (!editor || !editor.focus()) return false;
  session.pendingFocus = false;
  return true;
}

/** Puts the caret at the offset asked for into the source view once the segment holding it is on screen. */
export function claimCaret(session: ClaimingSession): boolean {
  if (session.pendingCaret === null) return true;
  const editor = session.sourceView;
  if (!editor || !session.holds(session.pendingCaret)) return false;
  const at = session.pendingCaret - session.offset;
  session.pendingCaret = null;
  editor.land(at);
  editor.focus();
  return true;
}

/** Goes to the heading anchor asked for once the source view exists. */
export function claimAnchor(session: ClaimingSession): boolean {
  if (session.pendingAnchor === null) return true;
  if (!session.sourceView) return false;
  const anchor = session.pendingAnchor;
  session.pendingAnchor = null;
  session.revealAnchor(anchor);
  return true;
}

/** Puts the caret on the line asked for, selected, once the source view exists. */
export function claimLine(session: ClaimingSession): boolean {
  if (session.pendingLine === null) return true;
  const editor = session.sourceView;
  if (!editor) return false;
  const line = session.pendingLine - session.startLine + 1;
  session.pendingLine = null;
  editor.selectLine(line);
  editor.focus();
  return true;
}
