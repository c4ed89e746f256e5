/**
 * One document's writing view: builds the rich-text editor, keeps it in step
 * with the document session, turns the writer's edits into changes of the
 * session's Markdown through the projection, carries input-method
 * composition, read-only mode and the view's refusal of a document. Created
 * once per session and kept by it while the document is open.
 */
import type { Editor } from "@milkdown/kit/core";
import { $prose } from "@milkdown/kit/utils";
import { editorViewCtx, editorViewOptionsCtx } from "@milkdown/kit/core";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Selection, TextSelection, type Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { undo as historyUndo } from "@milkdown/kit/prose/history";
import { LocalizedError } from "../../services/errors";
import { t } from "../../i18n/translate";
import { documentLanguage } from "../../i18n/document";
import { languageDirection } from "../../i18n/languages";
import { languageDigits } from "../../typography/languages";
import { passedThrough } from "../markdownKeys";
import type { Change } from "../../session/documentInfo";
import type { DocumentSession } from "../../session/documentSession";
import type { WritingPort } from "../../session/editorPort";
import { EMPTY_LOCATION } from "../../session/tabSnapshot";
import { buildEditor } from "./context";
import { markdownContext, type MarkdownContext } from "./markdownContext";
import { pieceStarts } from "./pieces";
import { readingPool } from "./readingPool";
import { HEAD_FIRST } from "../writingLimit";
import { MarkdownProjection, RICH_LIMIT, keepBlankParagraphs, mightFit, refusalText, smallestChange, SourceRequired, type Refusal } from "./projection";
import { recoveryMarkdown } from "./serialize";
import { CellSelection, TableMap } from "@milkdown/kit/prose/tables";
import { forgetSelection, reportSelection, reportSelectionSpan, selectionEditorActive } from "../../stores/selectionCount";
import { textFigures } from "../../session/wordCount";
import { renderedKey } from "./rendered";
import { RichBlocks } from "./richBlocks";
import { clearEmptyCode } from "./code/keys";
import { moveBlock } from "./blocks/moveBlock";
import { readClipboardText } from "../../services/bridge";
import { ClipboardController, type PasteHost } from "./clipboard/controller";
import { AnswerNotice } from "./clipboard/answerNotice";
import { selectionClipboard, markdownText as copyMarkdownText } from "./copy/flavours";
import { importImageData } from "./images/insert";
import { carriesFiles } from "./drop/routing";
import { currentLanguage, onLanguageChanged } from "../../i18n/catalog";
import { sameSpans, type AuthorshipSpan } from "../../document/authorship";
import { WritingAids, type AidsOptions } from "./aids";
import type { WritingHost } from "./host";
import { aiSpans, authorshipKey, markAi } from "./authorship/marks";
import { fromSource, toSource } from "./authorship/source";
import { focusKey, type FocusUnit } from "./navigation/focus";
import { flashKey, landOn } from "./navigation/jump";
import { outlineTargets, rowAt, writingHeadings, type MappedBlock, type OutlineEntry } from "./navigation/outline";
import { revealAnchor } from "./headings";
import { selectByWords } from "./selection/words";
import { OffscreenBlocks } from "./offscreen";
import { writingCaretInSource } from "./split/places";

/** How long `flush` waits for an input method to finish its word. */
export const COMPOSITION_PATIENCE = 1500;
/** The pause after typing before the view's edits go to the session. */
export const COMMIT_DELAY = 300;
/**
 * However long the writer types without pausing, the view's edits go to the session
 * no later than this after the first of them: edits still in the page are lost with it
 * should its web process end.
 */
export const COMMIT_LATEST = 1000;
/**
 * Up to this many UTF-16 code units, a commit compares the session's whole text
 * with the source the projection believes in (a longer text, its length); the
 * unit tests compare every text.
 */
const WHOLE_CHECK_LIMIT = import.meta.env?.MODE === "test" ? Infinity : 128 * 1024;
/** The pause after a change made elsewhere before the view reads the source again (longer while refused). */
export const SOURCE_DELAY = 250;
export const REFUSED_SOURCE_DELAY = 500;

/** The tag of the view's own catch-ups with the source; its value is the session generation read. */
export const SOURCE_META = "kavelu:source";
export { HEAD_FIRST };
/** The part shown first is cut where no block runs across, past at least `headLength` of the text and never past this. */
export const HEAD_LENGTH = 8 * 1024;
/** Nor shorter than this, whatever the window. */
export const HEAD_LEAST = 2 * 1024;
/**
 * Code units of a chapter per pixel of the window's height that make its first
 * screen with some to spare: a chapter of headings, hard-wrapped paragraphs,
 * lists and code at the usual size draws about three to the pixel.
 */
const HEAD_PER_PIXEL = 4;

/**
 * How much of a text is read for its first screen in a window `height` pixels
 * high. The first reading of the page's code costs about ten milliseconds for
 * every kilobyte, so the head is what fills the screen and no more.
 */
export function headLength(height: number): number {
  return Math.min(HEAD_LENGTH, Math.max(HEAD_LEAST, Math.round(height * HEAD_PER_PIXEL)));
}

/** How many times at most the sample is read while a view waits for its text. */
const WARM_ROUNDS = 4;

/** A little of every kind of block and mark a chapter is made of, read while a view waits for its text. */
const WARM_SAMPLE = [
  "# A heading",
  "A paragraph with *emphasis*, **strong** words, `code`, a [link](a.md) and\na hard-wrapped second line.",
  "## Lists and quotes",
  "- one item\n- another, with _more_\n  - nested",
  "1. first\n2. second",
  "> A quotation\n> over two lines.",
  "```js\nconst value = 1; // a comment\n```",
  "| a | b |\n| - | :-: |\n| 1 | 2 |",
  "---",
  "Last words~~struck~~ and ![a picture](p.png).",
].join("\n\n") + "\n";

type Observer = () => void;

/** A key typed while the text was on its way: text, or Return or Backspace. */
type CarriedKey = { text: string } | { key: "Enter" | "Backspace" };

/** One end of a restore from the version history: the view's document, the projection that answers to it and its exact Markdown. */
interface RestoreEnd {
  doc: ProseNode;
  projection: MarkdownProjection;
  markdown: string;
}

/** A change in whole-document offsets, as the version history hands it. */
export interface WholeChange {
  from: number;
  to: number;
  insert: string;
}

/** How a writing view is put together: the aids' choices, and whether blocks far off screen in a long document stand in as boxes (the default). */
export type ViewOptions = AidsOptions & { standIns?: boolean };

export interface EditTarget {
  text: string;
  before: string;
  after: string;
  valid(): boolean;
  apply(markdown: string, action: "replace" | "insert"): void;
}

export class WritingController implements WritingPort, WritingHost {
  readonly root: HTMLElement;
  editor!: Editor;
  view!: EditorView;
  private ctx!: MarkdownContext;
  private base: MarkdownProjection | null = null;
  private sourceRevision = 0;
  private failedAt = -1;
  private failure: unknown = null;
  /** The document's first blocks are shown, read-only, while the whole of it is still to be read. */
  private headOnly = false;
  /**
   * A long text's projection (or its refusal) made ahead, its pieces read and
   * written back by the reading workers, for the reading of that text; `ms` is
   * what making it took.
   */
  private readFirst: { text: string; made: () => MarkdownProjection; ms: number } | null = null;
  private headShown = false;
  /** The head's projection while only the head is shown: where the keys typed meanwhile stand in the source. */
  private head: MarkdownProjection | null = null;
  /** A short text's whole is read on this turn, after its head's frame. */
  private wholeDue = false;
  /** A long text is being read on the reading workers: their answer reads it, nothing else meanwhile. */
  private readingAway = false;
  /** Keys typed while the text was on its way, for the view that takes it. */
  private carried: CarriedKey[] = [];
  /**
   * The caret the session remembers from an earlier view of this document (a page loaded
   * again after its web process ended, a window restored at start), put back once the
   * whole text is in; null once placed, or when the writer or a jump placed one first.
   */
  private caretDue: { anchor: number; head: number } | null;
  readOnly = false;
  /** View-only switches: they change how the text is drawn, never the file. */
  hyphenate = false;
  thaiSegmentation = true;
  invertedMarks = true;
  private restoredEnds: RestoreEnd[] = [];
  private composing = false;
  private waiters: (() => void)[] = [];
  private disposed = false;
  private commitTimer: ReturnType<typeof setTimeout> | undefined;
  /** When the edits waiting for the commit timer are committed at the latest (ms since the epoch). */
  private commitDue: number | undefined;
  private sourceTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly observers = new Set<Observer>();
  private stopListening: () => void = () => {};
  /** Bumped by every transaction that changes the document. */
  docVersion = 0;
  /** Set by the component: the command bound to a key, if any. */
  onShortcut: ((event: KeyboardEvent) => boolean) | null = null;
  /** The tables, pictures, formulas, diagrams, code, notes and contents of this view. */
  readonly rich: RichBlocks;
  /** What a paste into this view becomes. */
  readonly clipboard = new ClipboardController();
  /** The answer held after an assistant's answer was pasted, and its offer. */
  readonly answers: AnswerNotice;
  /** Marks a range as the AI's on a transaction (at a time in Unix seconds, now when omitted). */
  markAi: ((tr: Transaction, from: number, to: number, at?: number) => void) | null = (tr, from, to, at) => {
    markAi(tr, from, to, at);
  };
  /** Hands the view's AI marks to the session to be sent even without an edit. */
  sendAuthorship: (() => void) | null = () => this.handSpans(true);
  /** The earliest time of the AI marks when every character of a range is inside one, else null. */
  aiTime: ((from: number, to: number) => number | null) | null = (from, to) => this.aiTimeOf(from, to);
  private readonly followers = new Set<(tr: Transaction) => void>();
  /** Selection painting, typography, focus, the jump flash and the authorship marks of this view. */
  readonly aids: WritingAids;
  /** The boxes blocks far off screen stand in as in a long document, unless the view draws every block. */
  private readonly offscreen: OffscreenBlocks | null;
  /** Focus mode's unit while it is on. */
  private focusUnit: FocusUnit | null = null;
  // The outline's targets and the row under the caret, kept until what they were read from changes.
  private outlineCache: { doc: ProseNode; outline: readonly OutlineEntry[]; map: MarkdownProjection | null; targets: (number | null)[] } | null = null;
  private rowCache: { targets: (number | null)[]; caret: number; row: number } | null = null;

  private constructor(
    readonly session: DocumentSession,
    private readonly report: (error: unknown) => void,
    options: ViewOptions,
  ) {
    const { writingAnchor: anchor, writingHead: head } = session.location;
    this.caretDue = anchor === EMPTY_LOCATION.writingAnchor && head === EMPTY_LOCATION.writingHead ? null : { anchor, head };
    this.root = document.createElement("div");
    this.root.className = "writing-root";
    this.rich = new RichBlocks({
      documentId: () => session.info.id,
      report: (error) => this.report(error),
      paste: (view, event) => this.clipboard.paste(this.ctx, view, event, (error) => this.report(error), this.pasteHost()),
    });
    this.offscreen = options.standIns === false ? null : new OffscreenBlocks();
    this.aids = new WritingAids({
      language: () => documentLanguage(this.session.info),
      interfaceLanguage: () => currentLanguage(),
      hyphenate: () => this.hyphenate,
      thaiSegmentation: () => this.thaiSegmentation,
      invertedMarks: () => this.invertedMarks,
    }, options);
    const controller = this;
    this.answers = new AnswerNotice({
      get view() {
        return controller.view;
      },
      get markdown() {
        return controller.ctx;
      },
      session,
      editable: () => !this.isComposing() && this.editable(),
      commit: () => this.commit(),
      adopt: (projection) => this.adopt(projection),
      report: (error) => this.report(error),
      follow: (listener) => this.follow(listener),
      get markAi() {
        return controller.markAi ?? undefined;
      },
      get aiTime() {
        return controller.aiTime ?? undefined;
      },
      get sendAuthorship() {
        return controller.sendAuthorship ?? undefined;
      },
    });
  }

  /** What a paste into this view needs of its document. */
  private pasteHost(): PasteHost {
    const lang = documentLanguage(this.session.info);
    return {
      save: async (url, name) => (await importImageData(this.session.info.id, url, name)).src,
      pasted: (projection) => this.adopt(projection),
      answer: (answer) => this.answers.hold(answer),
      ...(this.markAi ? { markAi: this.markAi } : {}),
      ...(lang ? { lang } : {}),
      follow: (listener) => this.follow(listener),
    };
  }

  /** Listens to every transaction the view applies; answers the function that stops listening. */
  follow(listener: (tr: Transaction) => void): () => void {
    this.followers.add(listener);
    return () => this.followers.delete(listener);
  }

  /** Builds the view over `session` and reads its source once; `options` may leave the typography decorations out. */
  static async create(session: DocumentSession, report: (error: unknown) => void, options: ViewOptions = {}): Promise<WritingController> {
    // A chapter read in pieces: the workers load their script while the editor is built and the
    // head drawn, where the surface did not start them as the text loaded.
    const length = session.text().length;
    if (length > HEAD_FIRST && length <= RICH_LIMIT) readingPool()?.warm();
    const controller = new WritingController(session, report, options);
    await controller.build();
    return controller.open();
  }

  /**
   * Builds the view for `session` before its text is there, so the editor is
   * made while the text is on its way; `open` reads the text into it. Until
   * the text is in, the page's turns read a small sample, a few times, so the
   * reading's code is warm when the text's first screen is read.
   */
  static async prepare(session: DocumentSession, report: (error: unknown) => void, options: ViewOptions = {}): Promise<WritingController> {
    const controller = new WritingController(session, report, options);
    await controller.build();
    let rounds = WARM_ROUNDS;
    const warm = () => {
      controller.warming = undefined;
      // The text in the session (held, or in a source view) is read at once, never after a sample.
      if (controller.disposed || session.state !== null || session.sourceView !== null) return;
      try {
        void new MarkdownProjection(WARM_SAMPLE, controller.ctx);
      } catch {
        // Only a head start: the text's own reading says what is wrong with it.
        return;
      }
      if (--rounds > 0) controller.warming = setTimeout(warm, 0);
    };
    controller.warming = setTimeout(warm, 0);
    return controller;
  }

  /** The sample's next reading, due on a later turn of the page while the view waits for its text. */
  private warming: ReturnType<typeof setTimeout> | undefined;

  /** Reads the session's text into the built view and follows it from now on; answers the controller. */
  open(): WritingController {
    if (this.warming !== undefined) clearTimeout(this.warming);
    this.warming = undefined;
    if (this.session.closed) {
      this.destroy();
      return this;
    }
    const length = this.session.text().length;
    if (length > HEAD_FIRST && length <= RICH_LIMIT) readingPool()?.warm();
    this.stopListening = this.session.subscribe((source) => {
      if (source !== "writing") this.sourceMoved();
    });
    this.receiveSource(true);
    return this;
  }

  private async build(): Promise<void> {
    this.editor = await buildEditor({
      root: this.root,
      // The stand-ins come first: the colouring of code reads which blocks they leave drawn.
      extra: [...(this.offscreen ? [$prose(() => this.offscreen!.plugin)] : []), ...this.rich.plugins, ...this.aids.plugins],
      configure: (ctx) => {
        ctx.update(editorViewOptionsCtx, (options) => ({
          ...options,
          dispatchTransaction: (tr: Transaction) => this.dispatch(tr),
          editable: () => this.editable(),
          attributes: () => this.attributes(),
          handleKeyDown: (_view: EditorView, event: KeyboardEvent) => this.key(event),
          // Whole words by the page's segmenter; a third click still takes the paragraph.
          handleDoubleClick: (view: EditorView, _pos: number, event: MouseEvent) => !this.isComposing() && selectByWords(view, event),
          handleDOMEvents: {
            compositionstart: () => {
              this.composing = true;
              this.wake();
              return false;
            },
            compositionend: () => {
              this.endComposition();
              return false;
            },
            copy: (_view: EditorView, event: Event) => this.copy(event as ClipboardEvent, false),
            cut: (_view: EditorView, event: Event) => this.copy(event as ClipboardEvent, true),
            // Files dropped on the text are the drop target's, never the editor's.
            drop: (_view: EditorView, event: Event) => carriesFiles((event as DragEvent).dataTransfer),
            // While the text is on its way the view takes no keys; what is typed is kept for the view that takes it.
            keydown: (_view: EditorView, event: Event) => this.awaiting() && this.carry(event as KeyboardEvent),
            focus: () => {
              this.session.activeEditor = "writing";
              selectionEditorActive(this.session.key, "writing");
              this.receiveSource();
              return false;
            },
          },
        }));
      },
    });
    this.ctx = this.editor.action(markdownContext);
    this.view = this.editor.action((ctx) => ctx.get(editorViewCtx));
    // Every block kind's view answers to the stand-ins; the document is still empty, so nothing is drawn again.
    if (this.offscreen) this.view.setProps({ nodeViews: this.offscreen.wrapNodeViews(this.view.props.nodeViews ?? {}, this.view.state.schema) });
  }

  /** The editor's attributes, as last made, and what they were made of: the view asks for them on every update. */
  private made: { key: string; attrs: Record<string, string> } | null = null;

  private attributes(): Record<string, string> {
    const lang = documentLanguage(this.session.info);
    const key = `${interfaceTexts}|${currentLanguage()}|${lang}|${this.readOnly}|${this.hyphenate}`;
    if (this.made?.key === key) return this.made.attrs;
    const attrs = this.makeAttributes(lang);
    this.made = { key, attrs };
    this.markSurface(lang);
    return attrs;
  }

  /**
   * The document's language and its direction on the whole surface, so what
   * stands in it (the faces of its language rules, the direction lists and
   * quotations fall back on) follows the document and never the interface.
   */
  private markSurface(lang: string): void {
    if (lang) this.root.lang = lang;
    else this.root.removeAttribute("lang");
    this.root.dir = lang ? languageDirection(lang) : "ltr";
  }

  private makeAttributes(lang: string): Record<string, string> {
    const attrs: Record<string, string> = {
      "aria-label": t("ui.writingEditor"),
      spellcheck: "false",
      autocorrect: "off",
      autocapitalize: "off",
      writingsuggestions: "false",
      class: "writing-editor",
      // The text is its scroller's stop for the keyboard, editable or read-only alike.
      tabindex: "0",
    };
    if (lang) {
      attrs.lang = lang;
      const digits = languageDigits(lang);
      if (digits) attrs["data-digits"] = digits;
    }
    if (this.hyphenate) attrs["data-hyphenate"] = "";
    return attrs;
  }

  private editable(): boolean {
    return !this.readOnly && this.failure === null && !this.disposed && !this.awaiting();
  }

  /**
   * The text is on its way: only its head is shown, or the whole is being
   * read on the workers. Nothing can be typed into the view meanwhile (the
   * keys are kept for the view that takes the text), so an edit never meets a
   * document that is refused after all, nor one the text has moved past.
   */
  private awaiting(): boolean {
    return this.headOnly || this.readingAway;
  }

  // ---- state the shell reads ----

  /** The notice text while the view is refused, else "". */
  get reason(): string {
    if (this.failure === null) return "";
    return refusalText(this.failure) ?? (this.failure instanceof Error ? this.failure.message : String(this.failure));
  }

  /** The refusal's place, when it names one. */
  get refusal(): Refusal | null {
    return this.failure instanceof SourceRequired ? this.failure.at ?? null : null;
  }

  /** Whether an input method is composing: both the view's flag and the editor's own must say so. */
  isComposing(): boolean {
    return this.composing && this.view.composing;
  }

  /** The base projection, or null while it would not describe the source. */
  sourceMap(): MarkdownProjection | null {
    if (this.failure !== null || this.disposed || this.session.projectionDirty) return null;
    if (this.sourceRevision !== this.session.generation) return null;
    return this.base;
  }

  subscribe(observer: Observer): () => void {
    this.observers.add(observer);
    return () => this.observers.delete(observer);
  }

  private wake(): void {
    for (const observer of [...this.observers]) observer();
  }

  setReadOnly(on: boolean): void {
    if (on === this.readOnly) return;
    this.readOnly = on;
    this.renew();
  }

  setHyphenate(on: boolean): void {
    if (on === this.hyphenate) return;
    this.hyphenate = on;
    this.renew();
    this.redecorate();
  }

  setThaiSegmentation(on: boolean): void {
    if (on === this.thaiSegmentation) return;
    this.thaiSegmentation = on;
    this.renew();
    this.redecorate();
  }

  /** Focus mode on with a unit, or off (null): only a change is dispatched, outside the history. */
  setFocus(unit: FocusUnit | null): void {
    if (unit === this.focusUnit || this.disposed) return;
    this.focusUnit = unit;
    this.dispatch(this.view.state.tr.setMeta(focusKey, { unit }).setMeta("addToHistory", false));
  }

  /** Automatic table widths on or off (widths only ever live in the view). */
  setTableAutoWidth(on: boolean): void {
    this.rich.setTableAutoWidth(on);
  }

  setInvertedMarks(on: boolean): void {
    if (on === this.invertedMarks) return;
    this.invertedMarks = on;
    this.renew();
    this.redecorate();
  }

  /** The document's language was read again: the attributes and the drawn typography follow it. */
  relabel(): void {
    this.renew();
    this.redecorate();
  }

  // An empty transaction outside the history is enough for every decoration to read its inputs again.
  private redecorate(): void {
    if (!this.disposed) this.dispatch(this.view.state.tr.setMeta("addToHistory", false));
  }

  // Editability and attributes are read again on the next state update.
  private renew(): void {
    if (!this.disposed) this.view.setProps({});
  }

  // ---- keys ----

  /**
   * The view's keys, in order; the first that acts takes the key. Keys of the
   * rich blocks (formulas, tables, code lines, moving blocks) plug in ahead of
   * the command bound to the key.
   */
  private key(event: KeyboardEvent): boolean {
    if (event.isComposing || event.keyCode === 229) return false;
    if (this.isComposing()) return false;
    // The editor reads selection changes on a short timer; act on the caret the writer sees.
    (this.view as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
    if (renderedKey(this.view, event)) return true;
    if (this.rich.key(this.view, event)) return true;
    if (this.markdownKey(event)) return true;
    const command = event.ctrlKey || event.metaKey;
    const plain = !command && !event.altKey && !event.shiftKey;
    if (plain && event.key === "Backspace" && this.emptyCodeToParagraph()) return true;
    if (command && event.shiftKey && !event.altKey && !event.getModifierState?.("AltGraph") && event.key.toLowerCase() === "v") {
      void this.pastePlainText();
      return true;
    }
    // The key is taken even when nothing moves, so the caret does not wander.
    if (event.altKey && !command && !event.shiftKey && (event.key === "ArrowUp" || event.key === "ArrowDown")) {
      moveBlock(event.key === "ArrowUp" ? -1 : 1)(this.view.state, (tr) => this.dispatch(tr));
      return true;
    }
    return this.onShortcut?.(event) ?? false;
  }

  /**
   * On a Cyrillic or Thai layout, the key where a US keyboard has a Markdown mark
   * types that mark where Markdown opens a line (while Markdown keys are on), as
   * ordinary typing: the input rules still see it, so "#" and a space still make
   * a heading. Only with an empty selection in a text block that is not code.
   */
  private markdownKey(event: KeyboardEvent): boolean {
    const { state } = this.view;
    const { selection } = state;
    if (!selection.empty || !this.editable()) return false;
    const $from = selection.$from;
    if (!$from.parent.isTextblock || $from.parent.type.spec.code) return false;
    // A picture, a formula or a break before the caret is no opening mark.
    const before = $from.parent.textBetween(0, $from.parentOffset, "\n", "\ufffc");
    const mark = passedThrough(event, before);
    if (mark === null) return false;
    const view = this.view;
    const { from, to } = selection;
    const typed = () => view.state.tr.insertText(mark, from, to);
    if (!view.someProp("handleTextInput", (f) => f(view, from, to, mark, typed))) this.dispatch(typed().scrollIntoView());
    return true;
  }

  /** Backspace in an empty code or raw block gives back a paragraph. */
  private emptyCodeToParagraph(): boolean {
    return clearEmptyCode(this.view.state, (tr) => this.dispatch(tr));
  }

  /** Pastes the clipboard's text as plain text at the selection, never as markup. */
  async pastePlainText(): Promise<void> {
    if (this.disposed || !this.editable()) return;
    await this.clipboard.readPlainText(this.view, readClipboardText, (error) => this.report(error), (listener) => this.follow(listener));
  }

  /** "Tidy AI formatting" on the selection. */
  cleanSelection(): void {
    if (this.disposed || this.readOnly) return;
    this.answers.cleanSelection();
  }

  /** Markdown as the plain text this view would copy of it. */
  markdownText(markdown: string): string {
    return copyMarkdownText(this, markdown);
  }

  /** The view's copy and cut: both flavours of the selection on the event's clipboard; a cut then deletes it. */
  private copy(event: ClipboardEvent, cut: boolean): boolean {
    const data = event.clipboardData;
    if (!data || this.view.state.selection.empty) return false;
    const { html, text } = selectionClipboard(this);
    data.clearData();
    if (html !== "") data.setData("text/html", html);
    data.setData("text/plain", text);
    event.preventDefault();
    if (cut && this.editable()) this.dispatch(this.view.state.tr.deleteSelection().scrollIntoView().setMeta("uiEvent", "cut"));
    return true;
  }

  // ---- transactions ----

  /** Every transaction of the view passes here. */
  dispatch(tr: Transaction): void {
    if (this.disposed) return;
    const catchUp = tr.getMeta(SOURCE_META) !== undefined;
    if (tr.docChanged && !catchUp && (this.failure !== null || this.readOnly || this.awaiting())) return;
    const spansBefore = aiSpans(this.view.state);
    if (tr.selectionSet && !catchUp) this.caretDue = null;
    this.view.updateState(this.view.state.apply(tr));
    for (const follower of [...this.followers]) follower(tr);
    // Spans marked with no edit carrying them (a paste marked as the assistant's afterwards) go to the session alone.
    if (!tr.docChanged && !catchUp && tr.getMeta(authorshipKey) !== undefined && aiSpans(this.view.state) !== spansBefore) this.handSpans(true);
    this.session.location.writingAnchor = this.view.state.selection.anchor;
    this.session.location.writingHead = this.view.state.selection.head;
    if (tr.selectionSet || tr.docChanged) this.reportSelection();
    if (tr.docChanged) {
      this.docVersion++;
      if (!catchUp) this.session.projectionDirty = true;
    }
    // An input method revises its marked text many times a second; its end wakes everything once.
    if (this.composing) return;
    if (tr.docChanged && !catchUp) this.scheduleCommit();
    this.wake();
  }

  /** The status bar's count: a rectangle of table cells as rows and columns, else the selected text's figures, counted on demand. */
  private reportSelection(): void {
    const selection = this.view.state.selection;
    if (selection instanceof CellSelection) {
      const table = selection.$anchorCell.node(-1);
      const start = selection.$anchorCell.start(-1);
      const rect = TableMap.get(table).rectBetween(selection.$anchorCell.pos - start, selection.$headCell.pos - start);
      reportSelection(this.session.key, "writing", { rows: rect.bottom - rect.top, columns: rect.right - rect.left });
      return;
    }
    const { from, to } = selection;
    const doc = this.view.state.doc;
    reportSelectionSpan(this.session.key, "writing", to - from, () => textFigures(doc.textBetween(from, to, "\n", "\n")));
  }

  private scheduleCommit(): void {
    const now = Date.now();
    this.commitDue ??= now + COMMIT_LATEST;
    if (this.commitTimer !== undefined) clearTimeout(this.commitTimer);
    this.commitTimer = setTimeout(() => {
      this.commitTimer = undefined;
      try {
        this.commit();
      } catch (error) {
        this.report(error);
      }
    }, Math.max(0, Math.min(COMMIT_DELAY, this.commitDue - now)));
  }

  private dropCommitTimer(): void {
    if (this.commitTimer !== undefined) clearTimeout(this.commitTimer);
    this.commitTimer = undefined;
    this.commitDue = undefined;
  }

  /** The change the view's edits would make were they committed now, for the journal; the view's state stays as it is. */
  held(): Change | null {
    if (this.disposed || !this.base || !this.session.projectionDirty || this.session.generation !== this.sourceRevision) return null;
    return this.base.prepare(this.view.state.doc)?.change ?? null;
  }

  /** Writes the view's pending edits to the session now. */
  commit(): void {
    this.dropCommitTimer();
    if (this.disposed || this.isComposing() || !this.session.projectionDirty || !this.base) return;
    const doc = this.view.state.doc;
    if (this.session.generation !== this.sourceRevision) {
      // A source edit arrived while the view held edits: they cannot be placed on its offsets.
      this.recover(doc);
      return;
    }
    // An undo or redo across a restore lands on that end's exact bytes.
    const end = this.restoredEnds.find((e) => e.projection !== this.base && e.doc.eq(doc));
    if (end) {
      const change = smallestChange(this.session.text(), end.markdown);
      if (change) this.session.applyWriting(change, this.sourceRevision);
      this.base = end.projection;
      this.sourceRevision = this.session.generation;
      this.handSpans(false);
      this.session.projectionDirty = false;
      return;
    }
    const prepared = this.base.prepare(doc);
    if (prepared) {
      const { change } = prepared;
      // A slice, not the whole text: this runs every second a writer types, and copying a long chapter cost a millisecond or two of it.
      if (this.session.textBetween(change.from, change.to) !== change.insert) {
        try {
          this.session.applyWriting(change, this.sourceRevision);
        } catch (error) {
          // The session would not take the change: the view's edits go in whole, never dropped.
          this.recover(doc);
          this.report(error);
          return;
        }
      }
      this.sourceRevision = this.session.generation;
      prepared.accept();
      if (prepared.recovered) this.report(new LocalizedError("ui.serializationRecovery"));
    }
    if (!this.agreesWithSession(this.base)) {
      this.recover(doc);
      return;
    }
    this.handSpans(false);
    this.session.projectionDirty = false;
  }

  /**
   * Whether the session's text is the source the projection believes in: the
   * revision and the length always, the whole text where it is short enough to
   * compare on every commit. A view that went on believing otherwise would
   * place every later edit on the wrong offsets, or drop it.
   */
  private agreesWithSession(base: MarkdownProjection): boolean {
    if (this.sourceRevision !== this.session.generation) return false;
    const length = this.session.textLength();
    if (length !== base.text.length) return false;
    return length > WHOLE_CHECK_LIMIT || this.session.textBetween(0, length) === base.text;
  }

  /**
   * Puts the writer's whole document into the session as a recovery block after
   * its text, reads the source again and says so: the writer's work is never
   * lost, and never placed on offsets that no longer hold.
   */
  private recover(doc: ProseNode): void {
    const end = this.session.textLength();
    this.session.applyWriting({ from: end, to: end, insert: `\n\n${recoveryMarkdown(doc)}\n` }, this.session.generation);
    this.session.projectionDirty = false;
    this.receiveSource(true, true);
    this.report(new LocalizedError("ui.parallelRecovery"));
  }

  /**
   * Hands the view's AI spans to the session as Markdown offsets (only when
   * either side has any), then takes them back: a span the Markdown cannot
   * hold for certain is let go of, so the view never shows a mark the record
   * does not have. `alone`: no edit carries them.
   */
  /** The earliest time of the AI spans that together cover every character of `from`..`to`, or null. */
  private aiTimeOf(from: number, to: number): number | null {
    if (from >= to) return null;
    const doc = this.view.state.doc;
    const spans = aiSpans(this.view.state).filter((span) => span.to > from && span.from < to).sort((a, b) => a.from - b.from);
    let reached = from;
    let earliest: number | null = null;
    for (const span of spans) {
      // A gap holding no character (block boundaries) does not break the cover.
      if (span.from > reached && doc.textBetween(reached, span.from, "", "\ufffc") !== "") return null;
      reached = Math.max(reached, span.to);
      earliest = earliest === null ? span.at : Math.min(earliest, span.at);
    }
    if (reached < to && doc.textBetween(reached, to, "", "\ufffc") !== "") return null;
    return earliest;
  }

  private handSpans(alone: boolean): void {
    const base = this.base;
    if (!base || this.sourceRevision !== this.session.generation) return;
    const ours = aiSpans(this.view.state);
    if (ours.length === 0 && this.session.aiSpans.length === 0) return;
    const doc = this.view.state.doc;
    const offset = this.session.offset;
    const parse = this.ctx.parse;
    const local = toSource(doc, ours, base.blocks, base.text, parse);
    this.session.setAuthorship(local.map((span) => ({ ...span, from: span.from + offset, to: span.to + offset })), alone);
    const back = fromSource(doc, local, base.blocks, base.text, parse);
    if (!sameSpans(back, ours)) this.dispatch(this.view.state.tr.setMeta(authorshipKey, { set: back }).setMeta("addToHistory", false).setMeta(SOURCE_META, this.sourceRevision));
  }

  /** The session's spans placed on a document the projection `blocks` of `markdown` answer to. */
  private sessionSpansOn(doc: ProseNode, blocks: MarkdownProjection["blocks"], markdown: string, spans: readonly AuthorshipSpan[] = this.session.aiSpans): AuthorshipSpan[] {
    if (spans.length === 0) return [];
    const offset = this.session.offset;
    const local = spans.map((span) => ({ ...span, from: span.from - offset, to: span.to - offset })).filter((span) => span.from >= 0 && span.to <= markdown.length);
    return fromSource(doc, local, blocks, markdown, this.ctx.parse);
  }

  // ---- the source ----

  private sourceMoved(): void {
    if (this.disposed) return;
    if (this.sourceTimer !== undefined) clearTimeout(this.sourceTimer);
    this.sourceTimer = setTimeout(() => {
      this.sourceTimer = undefined;
      this.receiveSource(true);
    }, this.failure !== null ? REFUSED_SOURCE_DELAY : SOURCE_DELAY);
  }

  /** Reads the session's text again when it moved past what the view agreed with. */
  receiveSource(fromTimer = false, force = false): void {
    if (this.disposed || (this.failure !== null && !fromTimer)) return;
    if (this.isComposing() || (this.session.projectionDirty && !force)) return;
    // While only the head is shown, the whole is on its way, and only its arrival reads the text:
    // a read here (on a focus, a flush) would hold the window for as long as a megabyte takes.
    if (this.readingAway || (this.headOnly && !this.wholeDue && this.readFirst === null)) return;
    this.wholeDue = false;
    const generation = this.session.generation;
    if (this.base && this.sourceRevision === generation && this.failure === null) return;
    const text = this.session.text();
    if (this.failure !== null) {
      if (this.failedAt === generation || !mightFit(this.failure, text)) return;
    }
    // A text the page reads whole has its head shown first as well, unless the view is to open
    // below the top: the head would not reach the place, and the scroller would lose it.
    const headFirst = text.length > HEAD_FIRST || this.session.location.writingScroll <= 0;
    if (!this.base && this.failure === null && !this.headShown && headFirst && text.length <= RICH_LIMIT && this.showHead(text)) return;
    const ahead = this.readFirst?.text === text ? this.readFirst : null;
    this.readFirst = null;
    // A long text (a refused one tried again, or one that changed while its head was shown) is
    // read on the reading workers, as its first reading was.
    const pool = ahead ? null : readingPool();
    if (pool?.usable && text.length > HEAD_FIRST && text.length <= RICH_LIMIT) {
      this.readAway(text, MarkdownProjection.openOnWorkers(text, this.ctx, pool));
      return;
    }
    this.headOnly = false;
    let projection: MarkdownProjection;
    const reading = performance.now();
    const spent = () => ahead?.ms ?? performance.now() - reading;
    try {
      projection = ahead ? ahead.made() : new MarkdownProjection(text, this.ctx);
    } catch (error) {
      this.session.noteReading(spent());
      this.failure = error;
      this.failedAt = generation;
      this.carryIntoSource();
      this.renew();
      this.wake();
      return;
    }
    this.session.noteReading(spent());
    const tr = this.replaceDifference(projection.doc);
    tr.setMeta(SOURCE_META, generation).setMeta("addToHistory", false);
    // The session's spans ride on the catch-up; with no difference they are only shown again.
    const spans = this.sessionSpansOn(tr.doc, projection.blocks, text);
    const spansMoved = !sameSpans(spans, aiSpans(this.view.state));
    if (spansMoved) tr.setMeta(authorshipKey, { set: spans });
    this.failure = null;
    this.failedAt = -1;
    this.base = projection;
    this.sourceRevision = generation;
    this.restoredEnds = [];
    if (tr.docChanged || spansMoved) this.dispatch(tr);
    this.head = null;
    this.takeDueCaret();
    this.renew();
    this.wake();
    this.takeDueFocus();
    this.takeDuePlace();
    this.replayCarried();
  }

  /**
   * Reads a long text on the reading workers and takes what they made (or
   * their refusal) on the turn it comes: nothing reads the text meanwhile.
   */
  private readAway(text: string, make: () => Promise<MarkdownProjection>): void {
    this.readingAway = true;
    this.renew();
    const start = performance.now();
    make()
      .then(
        (projection) => () => projection,
        (error: unknown) => () => {
          throw error;
        },
      )
      .then((made) => {
        this.readFirst = { text, made, ms: performance.now() - start };
      })
      .finally(() => {
        this.readingAway = false;
        if (!this.disposed) this.receiveSource(true);
      });
  }

  /** Keeps a key typed while the text is on its way (text, Return or Backspace); false for any other key, which stays the page's. */
  private carry(event: KeyboardEvent): boolean {
    if (event.isComposing || event.ctrlKey || event.metaKey || (event.altKey && !event.getModifierState?.("AltGraph"))) return false;
    if (event.key === "Enter" || event.key === "Backspace") this.carried.push({ key: event.key });
    else if (Array.from(event.key).length === 1) this.carried.push({ text: event.key });
    else return false;
    event.preventDefault();
    return true;
  }

  /** The keys typed while the text was on its way, typed again into the document as the writer typed them. */
  private replayCarried(): void {
    const keys = this.carried;
    this.carried = [];
    if (keys.length === 0 || !this.editable()) return;
    const view = this.view;
    for (const unit of keys) {
      if ("text" in unit) {
        const { from, to } = view.state.selection;
        const typed = () => view.state.tr.insertText(unit.text, from, to);
        if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, unit.text, typed))) this.dispatch(typed().scrollIntoView());
      } else {
        const event = new KeyboardEvent("keydown", { key: unit.key, bubbles: true, cancelable: true });
        if (view.someProp("handleKeyDown", (handle) => handle(view, event)) || unit.key !== "Backspace") continue;
        // A character before the caret is the page's own to delete, as the keymaps leave it.
        const { selection } = view.state;
        if (!selection.empty) this.dispatch(view.state.tr.deleteSelection().scrollIntoView());
        else if (selection.$from.parentOffset > 0) {
          const before = selection.$from.parent.textBetween(0, selection.$from.parentOffset, undefined, "\ufffc");
          const last = Array.from(before).pop()!;
          this.dispatch(view.state.tr.delete(selection.from - last.length, selection.from).scrollIntoView());
        }
      }
    }
  }

  /**
   * The keys typed while a document the view refused was on its way, as text
   * of the source where the view's caret stood (the text's start when no map
   * says where): Return a new paragraph, Backspace taking back the last key kept.
   */
  private carryIntoSource(): void {
    const keys = this.carried;
    const map = this.head ?? this.base;
    this.carried = [];
    this.head = null;
    if (keys.length === 0) return;
    const typed: string[] = [];
    for (const unit of keys) {
      if ("text" in unit) typed.push(unit.text);
      else if (unit.key === "Enter") typed.push("\n\n");
      else typed.pop();
    }
    if (typed.length === 0) return;
    const at = (map && writingCaretInSource(this.session, this, map.blocks)) ?? 0;
    this.session.applyEdit([{ from: this.session.offset + at, to: this.session.offset + at, insert: typed.join("") }]).catch((error) => this.report(error));
  }

  /**
   * Shows the first blocks of a text, read-only, and reads the whole of it
   * once they are on the screen: a chapter of a megabyte takes seconds to
   * read, and even one of a few kilobytes, read first by cold code and checked
   * by writing it back, takes a hundred milliseconds, where its first screen
   * takes a fraction. Nothing can be typed until the whole is in, so an edit
   * never meets a document that is refused after all.
   * False when the text has no place to cut (it must be read whole) or its
   * head cannot be shown.
   */
  private showHead(text: string): boolean {
    const starts = pieceStarts(text, headLength(typeof innerHeight === "number" ? innerHeight : 0), 1);
    if (starts.length < 2) return false;
    let head: MarkdownProjection;
    try {
      // The head is only shown, never edited or written back: the check that it writes back as
      // its text is the whole's, which is read before anything can be typed.
      head = new MarkdownProjection(text.slice(0, starts[1]), this.ctx, this.ctx.parse, () => undefined);
    } catch {
      return false;
    }
    this.headOnly = true;
    this.headShown = true;
    this.head = head;
    this.dispatch(this.replaceDifference(head.doc).setMeta(SOURCE_META, -1).setMeta("addToHistory", false));
    this.renew();
    this.wake();
    // The workers open a long text's pieces while the head is drawn; the whole is made on the turn
    // after the head's frame, from their pieces (or on the main thread, for a short text or where
    // the page has no workers).
    const pool = text.length > HEAD_FIRST ? readingPool() : null;
    const make = pool ? MarkdownProjection.openOnWorkers(text, this.ctx, pool) : null;
    const readWhole = () => {
      if (this.disposed || !this.headOnly) return;
      if (make) this.readAway(text, make);
      else {
        this.wholeDue = true;
        this.receiveSource(true);
      }
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(readWhole, 0));
    else setTimeout(readWhole, 0);
    return true;
  }

  /** A transaction replacing only the stretch where the view's document and `next` (with the view's blank paragraphs kept) differ. */
  private replaceDifference(next: ProseNode): Transaction {
    const state = this.view.state;
    const target = keepBlankParagraphs(state.doc, next);
    const tr = state.tr;
    const start = state.doc.content.findDiffStart(target.content);
    if (start === null) return tr;
    const ends = state.doc.content.findDiffEnd(target.content)!;
    let endA = ends.a;
    let endB = ends.b;
    const overlap = start - Math.min(endA, endB);
    if (overlap > 0) {
      endA += overlap;
      endB += overlap;
    }
    tr.replace(start, endA, target.slice(start, endB));
    const head = Math.min(state.selection.head, tr.doc.content.size);
    tr.setSelection(Selection.near(tr.doc.resolve(head)));
    return tr;
  }

  /**
   * Restores a version from the history as one undoable step of this view that
   * lands in the source byte for byte; undo gives back the exact bytes before
   * it, redo the restored ones. False when the view cannot take it now.
   */
  restoreSource(change: WholeChange, spans?: readonly AuthorshipSpan[]): boolean {
    if (this.isComposing() || this.readOnly || this.failure !== null || this.disposed || !this.base) return false;
    this.commit();
    if (this.session.projectionDirty || this.sourceRevision !== this.session.generation) return false;
    const text = this.session.text();
    const from = change.from - this.session.offset;
    const to = change.to - this.session.offset;
    if (from < 0 || to < from || to > text.length) return false;
    const restored = text.slice(0, from) + change.insert + text.slice(to);
    let projection: MarkdownProjection;
    try {
      projection = new MarkdownProjection(restored, this.ctx);
    } catch {
      return false;
    }
    const before: RestoreEnd = { doc: this.view.state.doc, projection: this.base, markdown: text };
    const tr = closeHistory(this.replaceDifference(projection.doc));
    // The restored text's own spans; undoing the restore brings back the ones before it.
    if (spans) tr.setMeta(authorshipKey, { restore: this.sessionSpansOn(tr.doc, projection.blocks, restored, spans) });
    this.dispatch(tr);
    this.dispatch(closeHistory(this.view.state.tr));
    this.dropCommitTimer();
    this.session.applyWriting({ from, to, insert: change.insert }, this.sourceRevision);
    this.base = projection;
    this.sourceRevision = this.session.generation;
    this.session.projectionDirty = false;
    this.restoredEnds = [before, { doc: this.view.state.doc, projection, markdown: restored }];
    this.flashChange(before.doc);
    this.wake();
    return true;
  }

  // The top-level block where a document differs from `before` is lit once, as a jump lights it.
  private flashChange(before: ProseNode): void {
    const doc = this.view.state.doc;
    const start = before.content.findDiffStart(doc.content);
    if (start === null) return;
    const $start = doc.resolve(Math.min(start, doc.content.size));
    const from = $start.depth > 0 ? $start.before(1) : start;
    const node = doc.nodeAt(from);
    if (node) this.dispatch(this.view.state.tr.setMeta(flashKey, { from, to: from + node.nodeSize }).setMeta("addToHistory", false));
  }

  // ---- composition ----

  private endComposition(): void {
    this.composing = false;
    // On the next turn the editor's last composition transaction has landed.
    setTimeout(() => {
      const waiters = this.waiters;
      this.waiters = [];
      for (const done of waiters) done();
      if (this.disposed) return;
      if (this.session.projectionDirty) this.scheduleCommit();
      this.wake();
    }, 0);
  }

  /**
   * Waits for a composition to end, at most `COMPOSITION_PATIENCE`, then
   * commits and reads the source if it moved. A composition still open after
   * the patience is ended here first, so its text lands and reaches the
   * session: a commit never runs around a live composition, and never skips it.
   */
  async flush(): Promise<void> {
    if (this.disposed) return;
    if (this.composing && !this.view.composing) this.composing = false;
    if (this.composing) {
      const ended = new Promise<boolean>((done) => {
        const timer = setTimeout(() => done(false), COMPOSITION_PATIENCE);
        this.waiters.push(() => {
          clearTimeout(timer);
          done(true);
        });
      });
      if (!(await ended) && !this.disposed) await this.forceEndComposition();
    }
    if (this.disposed) return;
    this.commit();
    this.receiveSource();
  }

  // Blurring makes the input method give up its marked text; the view reads what landed.
  private async forceEndComposition(): Promise<void> {
    const dom = this.view.dom as HTMLElement;
    if (dom.contains(document.activeElement)) dom.blur();
    (this.view as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
    if (this.composing) this.endComposition();
    await new Promise((done) => setTimeout(done, 0));
  }

  // ---- what the session and the shell ask ----

  focus(): boolean {
    if (this.disposed || !this.root.isConnected) return false;
    // A head cannot hold a caret: the text takes the keyboard once the whole is in.
    if (this.headOnly) this.focusDue = true;
    else this.view.focus();
    return true;
  }

  /** The keyboard was asked for while only the head was shown. */
  private focusDue = false;

  /** Puts back the caret the session remembers, as the nearest place the text has, out of the history. */
  private takeDueCaret(): void {
    const due = this.caretDue;
    if (!due || this.headOnly) return;
    this.caretDue = null;
    const doc = this.view.state.doc;
    const clamp = (pos: number) => Math.min(Math.max(pos, 0), doc.content.size);
    let selection: Selection;
    try {
      selection = TextSelection.between(doc.resolve(clamp(due.anchor)), doc.resolve(clamp(due.head)));
    } catch {
      return;
    }
    this.dispatch(this.view.state.tr.setSelection(selection).setMeta("addToHistory", false));
  }

  /** Gives the view the keyboard asked for during its head, unless the writer has put it somewhere else since. */
  private takeDueFocus(): void {
    if (!this.focusDue || this.headOnly) return;
    this.focusDue = false;
    const active = document.activeElement;
    if (this.editable() && this.root.isConnected && (!active || active === document.body || this.root.contains(active))) this.view.focus();
  }

  /**
   * Puts the view's scroller (its root's parent) at `top`, or, while the text is not yet in or
   * only its head is shown, once the whole is in: a place below the head would be cut to the
   * head's end, and a chapter reopened where the writer left it would open near its top.
   */
  scrollTo(top: number): void {
    const scroller = this.root.parentElement;
    if (!scroller) return;
    if (this.base && !this.headOnly) {
      scroller.scrollTop = top;
      return;
    }
    this.placeDue = { top, from: scroller.scrollTop };
  }

  /** The place asked for before the whole was in, and where the scroller stood then. */
  private placeDue: { top: number; from: number } | null = null;

  /** Goes to the place asked for before the whole was in, unless the writer has scrolled since. */
  private takeDuePlace(): void {
    if (!this.placeDue || this.headOnly) return;
    const { top, from } = this.placeDue;
    this.placeDue = null;
    const scroller = this.root.parentElement;
    if (scroller && scroller.scrollTop === from) scroller.scrollTop = top;
  }

  /** After a zoom: the caret is drawn again where the text now is. */
  redrawCaret(): void {
    if (this.disposed || this.isComposing() || !this.view.hasFocus()) return;
    document.getSelection()?.removeAllRanges();
    this.view.focus();
  }

  /** Takes note of the blocks of pasted Markdown, so they are written back as they were pasted. */
  adopt(projection: MarkdownProjection): void {
    this.base?.adopt(projection);
  }

  /** One step of the view's own history; false while it cannot edit. */
  undo(): boolean {
    if (this.isComposing() || this.readOnly || this.failure !== null || this.disposed) return false;
    return historyUndo(this.view.state, (tr) => this.dispatch(tr));
  }

  /** The text an AI action works on, and how its answer goes back in; null while the view cannot take one. */
  captureEdit(scope: "document" | "selection"): EditTarget | null {
    if (this.failure !== null || this.isComposing() || this.disposed) return null;
    const doc = this.view.state.doc;
    const revision = this.session.generation;
    const { from, to } = this.view.state.selection;
    let applied = false;
    const text = scope === "document" ? this.session.text() : doc.textBetween(from, to, "\n", "\n");
    const before = scope === "document" ? "" : doc.textBetween(Math.max(0, from - 2000), from, "\n", "\n").slice(-500);
    const after = scope === "document" ? "" : doc.textBetween(to, Math.min(doc.content.size, to + 2000), "\n", "\n").slice(0, 500);
    const valid = () =>
      !applied && !this.isComposing() && !this.session.closed && this.session.projection === this &&
      this.session.generation === revision && this.view.state.doc.eq(doc);
    return {
      text, before, after, valid,
      apply: (markdown, action) => {
        if (!valid()) throw new LocalizedError("ui.resultStale");
        const projection = new MarkdownProjection(markdown, this.ctx);
        const tr = this.view.state.tr;
        if (scope === "document") {
          tr.replaceWith(0, tr.doc.content.size, projection.doc.content);
          markAi(tr, 0, tr.doc.content.size);
        } else {
          const at = action === "insert" ? to : from;
          tr.replace(at, action === "insert" ? to : to, projection.doc.slice(0, projection.doc.content.size, true));
          tr.setSelection(TextSelection.between(tr.doc.resolve(at), tr.doc.resolve(tr.mapping.map(to))));
          // The written range is the assistant's.
          markAi(tr, at, tr.mapping.map(to));
        }
        applied = true;
        // One step of the history of its own.
        this.dispatch(closeHistory(tr.setMeta("addToHistory", true)));
        this.dispatch(closeHistory(this.view.state.tr));
        this.commit();
        this.view.focus();
      },
    };
  }

  /** Whether the view is in the page and drawn. */
  private onScreen(): boolean {
    const dom = this.view.dom as HTMLElement;
    return !this.disposed && this.failure === null && dom.isConnected && dom.getClientRects().length > 0;
  }

  /** The top-level blocks' stretches of the file and their positions, while the projection is current and has as many blocks as the view. */
  private mappedBlocks(map: MarkdownProjection | null): MappedBlock[] | null {
    const doc = this.view.state.doc;
    if (!map || map.blocks.length !== doc.childCount) return null;
    const offset = this.session.offset;
    const out: MappedBlock[] = [];
    let position = 0;
    map.blocks.forEach((block, i) => {
      out.push({ from: block.from + offset, to: block.to + offset, position });
      position += doc.child(i).nodeSize;
    });
    return out;
  }

  private outlineTargetsFor(outline: readonly OutlineEntry[]): (number | null)[] {
    const doc = this.view.state.doc;
    const map = this.sourceMap();
    const cached = this.outlineCache;
    if (cached && cached.doc === doc && cached.outline === outline && cached.map === map) return cached.targets;
    const targets = outlineTargets(outline, writingHeadings(doc), this.mappedBlocks(map));
    this.outlineCache = { doc, outline, map, targets };
    return targets;
  }

  /** Lands on the heading an outline row stands for; false while the view is refused, gone or off screen, or when the row has none. */
  gotoHeading(row: number, outline: readonly OutlineEntry[]): boolean {
    if (!this.onScreen()) return false;
    const target = this.outlineTargetsFor(outline)[row];
    if (target === null || target === undefined) return false;
    return landOn(this.view, target, { flash: true });
  }

  /** The outline row the caret is under, −1 above the first. */
  headingIndex(outline: readonly OutlineEntry[]): number {
    if (this.disposed || this.failure !== null) return -1;
    const targets = this.outlineTargetsFor(outline);
    const caret = this.view.state.selection.head;
    const cached = this.rowCache;
    if (cached && cached.targets === targets && cached.caret === caret) return cached.row;
    const row = rowAt(targets, caret);
    this.rowCache = { targets, caret, row };
    return row;
  }

  /** Goes to the heading with the anchor, flashing it: null while the view is refused, gone or off screen, else whether there was one. */
  revealAnchor(anchor: string): boolean | null {
    if (!this.onScreen()) return null;
    return revealAnchor(this.view, anchor);
  }

  /** The editor's Markdown side: its schema, reader and writer. */
  get markdown(): MarkdownContext {
    return this.ctx;
  }

  /** Reports a failure of something done in the view (a clipboard write, a link that cannot be followed). */
  notify(error: unknown): void {
    this.report(error);
  }

  /** The document shown, for tests and the bars. */
  get doc(): ProseNode {
    return this.view.state.doc;
  }

  destroy(): void {
    if (this.disposed) return;
    this.answers.destroy();
    this.disposed = true;
    this.dropCommitTimer();
    if (this.sourceTimer !== undefined) clearTimeout(this.sourceTimer);
    if (this.warming !== undefined) clearTimeout(this.warming);
    this.stopListening();
    this.followers.clear();
    forgetSelection(this.session.key, "writing");
    this.rich.destroy(this.session.info.id);
    this.observers.clear();
    for (const done of this.waiters.splice(0)) done();
    void this.editor?.destroy();
  }
}

// Counts the changes of the interface's texts (a language chosen, a catalog loaded), which the editor's label is one of.
let interfaceTexts = 0;
onLanguageChanged(() => interfaceTexts++);

/** The one change that turns one text into the other, none when they are equal. */
export { smallestChange };
