/**
 * What every part of the writing view may ask of the view it lives in: the
 * editor and the element it is built in, the document session, the Markdown
 * side, the source map while it describes the file, and the few acts the
 * parts share (reporting a failure, the plain paste, tidying AI formatting).
 * `WritingController` implements it. The parts name this and never the
 * controller, so the controller can put them together without any of them
 * importing it back.
 */
import type { EditorView } from "@milkdown/kit/prose/view";
import type { DocumentSession } from "../../session/documentSession";
import type { MarkdownContext } from "./markdownContext";
import type { MarkdownProjection } from "./projection";

export interface WritingHost {
  /** The element the editor is built in. */
  readonly root: HTMLElement;
  readonly view: EditorView;
  readonly session: DocumentSession;
  readonly readOnly: boolean;
  /** Bumped by every transaction that changes the document. */
  readonly docVersion: number;
  /** The notice text while the view is refused, else "". */
  readonly reason: string;
  /** The editor's Markdown side: its schema, reader and writer. */
  readonly markdown: MarkdownContext;
  /** Whether an input method is composing. */
  isComposing(): boolean;
  /** The base projection, or null while it would not describe the source. */
  sourceMap(): MarkdownProjection | null;
  /** Calls `observer` after every change the view takes; answers the function that stops it. */
  subscribe(observer: () => void): () => void;
  /** Reports a failure of something done in the view (a clipboard write, a link that cannot be followed). */
  notify(error: unknown): void;
  /** Pastes the clipboard's text as plain text at the selection, never as markup. */
  pastePlainText(): Promise<void>;
  /** "Tidy AI formatting" on the selection. */
  cleanSelection(): void;
}
