/**
 * What a document session asks of an editor mounted over it. Each view
 * implements this port and hands it to its session when it mounts (the
 * source view through `editor/sourcePort.ts`), so the session drives an
 * editor without knowing which one it is or what it is built with.
 *
 * Positions are UTF-16 offsets in the loaded segment's text; lines count from
 * 1 in the loaded segment.
 */
import type { EditSource } from "./annotations";
import type { Change } from "./documentInfo";

export interface EditorPort {
  /** The length of the editor's text. */
  length(): number;
  /** Where the caret is. */
  caret(): number;
  /** Where line `line` begins; a line outside the text is taken as its first or last. */
  lineStart(line: number): number;
  /** Puts the caret at `at` (clamped to the text) and lands its line under the top of the pane. */
  land(at: number): void;
  /** Lands on line `line` (clamped) with the line selected from its end back to its start. */
  selectLine(line: number): void;
  /** Puts the caret at the heading with that anchor, lands on it and takes the focus; false when there is none. */
  revealAnchor(anchor: string): boolean;
  /** Shows `text` in place of the whole text as a reload from disk, which the editor does not hand back as an edit. */
  replaceText(text: string): void;
  /** The editor's whole text. */
  text(): string;
  /** The editor's text from `from` to `to`, read without copying the rest. */
  slice(from: number, to: number): string;
  /** Applies an edit made in another view; the editor hands it back as a change from that view. */
  apply(changes: readonly { from: number; to: number; insert: string }[], source: EditSource): void;
  /** Takes the caret; false when the view could not (it is hidden behind the writing view). */
  focus(): boolean;
}

/**
 * What the session asks of the writing view, which it keeps while the
 * document is open (also while the source view is in front).
 */
export interface WritingPort {
  /** Waits for a composition to end (never for long), then commits and reads the source if it moved. */
  flush(): Promise<void>;
  /** Writes the view's pending edits to the session now. */
  commit(): void;
  /**
   * The change the view's edits not handed over yet would make to the session's
   * text, without handing them over; null when it holds none. For the journal, which
   * never waits for the commit.
   */
  held?(): Change | null;
  /** Takes the caret; false when the view is not in the page. */
  focus(): boolean;
  destroy(): void;
  /** Lands on the heading an outline row (of `outline`) stands for; false while the view is off screen or the row has none. */
  gotoHeading?(row: number, outline: readonly { level: number; text: string; from: number }[]): boolean;
  /** The outline row the caret is under, −1 above the first. */
  headingIndex?(outline: readonly { level: number; text: string; from: number }[]): number;
}

/**
 * What the source view's port carries beyond `EditorPort`, for the code on the
 * view's own side. Empty here: `editor/sourcePort.ts` declares its members
 * (TypeScript declaration merging), so the session names no view type.
 */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface SourcePortExtras {}

/** The port of a mounted source view. */
export type SourcePort = EditorPort & SourcePortExtras;
