/**
 * One document's writing view: builds the rich-text editor and owns its
 * transactions, input-method composition, read-only mode and what the session
 * and the shell ask of it. The commit of the writer's edits to the session
 * (`sessionCommit`), the reading of the session's text into the view
 * (`sourceReading`), the view's own keys (`viewKeys`), its attributes and the
 * outline's places are modules of their own that it puts together. Created
 * once per session and kept by it while the document is open.
 */
import type { Editor } from "@milkdown/kit/core";
import { $prose } from "@milkdown/kit/utils";
import { editorViewCtx, editorViewOptionsCtx } from "@milkdown/kit/core";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { undo as historyUndo } from "@milkdown/kit/prose/history";
import { documentLanguage } from "../../i18n/document";
import type { Change } from "../../session/documentInfo";
import type { DocumentSession } from "../../session/documentSession";
import type { WritingPort } from "../../session/editorPort";
import { buildEditor } from "./context";
import { markdownContext, type MarkdownContext } from "./markdownContext";
import { HEAD_FIRST } from "../writingLimit";
import { MarkdownProjection, refusalText, smallestChange, SourceRequired, type Refusal } from "./projection";
import { SessionCommit, type WholeChange } from "./sessionCommit";
import { SourceReading, warmReaders } from "./sourceReading";
import { SOURCE_META } from "./catchUp";
import { CellSelection, TableMap } from "@milkdown/kit/prose/tables";
import { forgetSelection, reportSelection, reportSelectionSpan, selectionEditorActive } from "../../stores/selectionCount";
import { textFigures } from "../../session/wordCount";
import { RichBlocks } from "./richBlocks";
import { viewKey, type KeyHost } from "./viewKeys";
import { captureEdit, type EditTarget } from "./assistantEdit";
import { ViewAttributes } from "./viewAttributes";
import { readClipboardText } from "../../services/bridge";
import { ClipboardController, type PasteHost } from "./clipboard/controller";
import { AnswerNotice } from "./clipboard/answerNotice";
import { selectionClipboard, markdownText as copyMarkdownText } from "./copy/flavours";
import { importImageData } from "./images/insert";
import { carriesFiles } from "./drop/routing";
import { currentLanguage } from "../../i18n/catalog";
import type { AuthorshipSpan } from "../../document/authorship";
import { WritingAids, type AidsOptions } from "./aids";
import type { WritingHost } from "./host";
import { aiSpans, aiTimeOver, authorshipKey, markAi } from "./authorship/marks";
import { focusKey, type FocusUnit } from "./navigation/focus";
import { landOn } from "./navigation/jump";
import type { OutlineEntry } from "./navigation/outline";
import { OutlinePlaces } from "./navigation/outlinePlaces";
import { revealAnchor } from "./headings";
import { selectByWords } from "./selection/words";
import { OffscreenBlocks } from "./offscreen";

/** How long `flush` waits for an input method to finish its word. */
export const COMPOSITION_PATIENCE = 1500;
export { COMMIT_DELAY, COMMIT_LATEST, type WholeChange } from "./sessionCommit";
export { SOURCE_DELAY, REFUSED_SOURCE_DELAY, HEAD_LENGTH, HEAD_LEAST, headLength } from "./sourceReading";
export { SOURCE_META } from "./catchUp";
export type { EditTarget } from "./assistantEdit";
export { HEAD_FIRST };

type Observer = () => void;

/** How a writing view is put together: the aids' choices, and whether blocks far off screen in a long document stand in as boxes (the default). */
export type ViewOptions = AidsOptions & { standIns?: boolean };

export class WritingController implements WritingPort, WritingHost {
  readonly root: HTMLElement;
  editor!: Editor;
  view!: EditorView;
  private ctx!: MarkdownContext;
  /** The commit of the view's edits to the session, and the projection they are measured against. */
  private readonly commits: SessionCommit;
  /** What the view's keys ask of it. */
  private readonly keys: KeyHost;
  /** The editable element's attributes. */
  private readonly attributes: ViewAttributes;
  /** The reading of the session's text into the view. */
  private readonly reading: SourceReading;
  readOnly = false;
  /** View-only switches: they change how the text is drawn, never the file. */
  hyphenate = false;
  thaiSegmentation = true;
  invertedMarks = true;
  private composing = false;
  private waiters: (() => void)[] = [];
  private disposed = false;
  private readonly observers = new Set<Observer>();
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
  sendAuthorship: (() => void) | null = () => this.commits.handSpans(true);
  /** The earliest time of the AI marks when every character of a range is inside one, else null. */
  aiTime: ((from: number, to: number) => number | null) | null = (from, to) => aiTimeOver(this.view.state, from, to);
  private readonly followers = new Set<(tr: Transaction) => void>();
  /** Selection painting, typography, focus, the jump flash and the authorship marks of this view. */
  readonly aids: WritingAids;
  /** The boxes blocks far off screen stand in as in a long document, unless the view draws every block. */
  private readonly offscreen: OffscreenBlocks | null;
  /** Focus mode's unit while it is on. */
  private focusUnit: FocusUnit | null = null;
  /** Where the outline's rows stand in the view. */
  private readonly outline = new OutlinePlaces(this);

  private constructor(
    readonly session: DocumentSession,
    private readonly report: (error: unknown) => void,
    options: ViewOptions,
  ) {
    this.root = document.createElement("div");
    this.root.className = "writing-root";
    this.attributes = new ViewAttributes(this.root);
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
    this.commits = new SessionCommit({
      get view() {
        return controller.view;
      },
      session,
      get markdown() {
        return controller.ctx;
      },
      get disposed() {
        return controller.disposed;
      },
      isComposing: () => this.isComposing(),
      dispatch: (tr) => this.dispatch(tr),
      report: (error) => this.report(error),
      readAgain: () => this.reading.receive(true, true),
    });
    this.reading = new SourceReading({
      root: this.root,
      get view() {
        return controller.view;
      },
      session,
      get markdown() {
        return controller.ctx;
      },
      commits: this.commits,
      get disposed() {
        return controller.disposed;
      },
      isComposing: () => this.isComposing(),
      editable: () => this.editable(),
      dispatch: (tr) => this.dispatch(tr),
      renew: () => this.renew(),
      wake: () => this.wake(),
      report: (error) => this.report(error),
    });
    this.keys = {
      get view() {
        return controller.view;
      },
      richKey: (view, event) => this.rich.key(view, event),
      isComposing: () => this.isComposing(),
      editable: () => this.editable(),
      dispatch: (tr) => this.dispatch(tr),
      pastePlainText: () => this.pastePlainText(),
      shortcut: (event) => this.onShortcut?.(event) ?? false,
    };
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
    // The surface may not have started the reading workers as the text loaded.
    warmReaders(session);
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
    controller.reading.warm();
    return controller;
  }

  /** Reads the session's text into the built view and follows it from now on; answers the controller. */
  open(): WritingController {
    this.reading.stopWarming();
    if (this.session.closed) {
      this.destroy();
      return this;
    }
    this.reading.start();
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
          attributes: () => this.attributes.of(documentLanguage(this.session.info), this.readOnly, this.hyphenate),
          handleKeyDown: (_view: EditorView, event: KeyboardEvent) => viewKey(this.keys, event),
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
            keydown: (_view: EditorView, event: Event) => this.reading.awaiting() && this.reading.carry(event as KeyboardEvent),
            focus: () => {
              this.session.activeEditor = "writing";
              selectionEditorActive(this.session.key, "writing");
              this.reading.receive();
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

  private editable(): boolean {
    return !this.readOnly && this.reading.failure === null && !this.disposed && !this.reading.awaiting();
  }

  // ---- state the shell reads ----

  /** The notice text while the view is refused, else "". */
  get reason(): string {
    const { failure } = this.reading;
    if (failure === null) return "";
    return refusalText(failure) ?? (failure instanceof Error ? failure.message : String(failure));
  }

  /** The refusal's place, when it names one. */
  get refusal(): Refusal | null {
    const { failure } = this.reading;
    return failure instanceof SourceRequired ? failure.at ?? null : null;
  }

  /** Whether an input method is composing: both the view's flag and the editor's own must say so. */
  isComposing(): boolean {
    return this.composing && this.view.composing;
  }

  /** The base projection, or null while it would not describe the source. */
  sourceMap(): MarkdownProjection | null {
    if (this.reading.failure !== null || this.disposed || this.session.projectionDirty) return null;
    if (this.commits.revision !== this.session.generation) return null;
    return this.commits.base;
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
    if (tr.docChanged && !catchUp && (this.reading.failure !== null || this.readOnly || this.reading.awaiting())) return;
    const spansBefore = aiSpans(this.view.state);
    if (tr.selectionSet && !catchUp) this.reading.forgetDueCaret();
    this.view.updateState(this.view.state.apply(tr));
    for (const follower of [...this.followers]) follower(tr);
    // Spans marked with no edit carrying them (a paste marked as the assistant's afterwards) go to the session alone.
    if (!tr.docChanged && !catchUp && tr.getMeta(authorshipKey) !== undefined && aiSpans(this.view.state) !== spansBefore) this.commits.handSpans(true);
    this.session.location.writingAnchor = this.view.state.selection.anchor;
    this.session.location.writingHead = this.view.state.selection.head;
    if (tr.selectionSet || tr.docChanged) this.reportSelection();
    if (tr.docChanged) {
      this.docVersion++;
      if (!catchUp) this.session.projectionDirty = true;
    }
    // An input method revises its marked text many times a second; its end wakes everything once.
    if (this.composing) return;
    if (tr.docChanged && !catchUp) this.commits.schedule();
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

  /** The change the view's edits would make were they committed now, for the journal; the view's state stays as it is. */
  held(): Change | null {
    return this.commits.held();
  }

  /** Writes the view's pending edits to the session now. */
  commit(): void {
    this.commits.commit();
  }

  // ---- the source ----

  /** Reads the session's text again when it moved past what the view agreed with. */
  receiveSource(fromTimer = false, force = false): void {
    this.reading.receive(fromTimer, force);
  }

  /**
   * Restores a version from the history as one undoable step of this view that
   * lands in the source byte for byte; undo gives back the exact bytes before
   * it, redo the restored ones. False when the view cannot take it now.
   */
  restoreSource(change: WholeChange, spans?: readonly AuthorshipSpan[]): boolean {
    if (this.isComposing() || this.readOnly || this.reading.failure !== null || this.disposed) return false;
    if (!this.commits.restore(change, spans)) return false;
    this.wake();
    return true;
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
      if (this.session.projectionDirty) this.commits.schedule();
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
    this.reading.receive();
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
    if (!this.reading.focusLater()) this.view.focus();
    return true;
  }

  /**
   * Puts the view's scroller (its root's parent) at `top`, or, while the text is not yet in or
   * only its head is shown, once the whole is in.
   */
  scrollTo(top: number): void {
    this.reading.scrollTo(top);
  }

  /** After a zoom: the caret is drawn again where the text now is. */
  redrawCaret(): void {
    if (this.disposed || this.isComposing() || !this.view.hasFocus()) return;
    document.getSelection()?.removeAllRanges();
    this.view.focus();
  }

  /** Takes note of the blocks of pasted Markdown, so they are written back as they were pasted. */
  adopt(projection: MarkdownProjection): void {
    this.commits.base?.adopt(projection);
  }

  /** One step of the view's own history; false while it cannot edit. */
  undo(): boolean {
    if (this.isComposing() || this.readOnly || this.reading.failure !== null || this.disposed) return false;
    return historyUndo(this.view.state, (tr) => this.dispatch(tr));
  }

  /** The text an AI action works on, and how its answer goes back in; null while the view cannot take one. */
  captureEdit(scope: "document" | "selection"): EditTarget | null {
    if (this.reading.failure !== null || this.isComposing() || this.disposed) return null;
    return captureEdit(this, scope);
  }

  /** Whether the view is in the page and drawn. */
  private onScreen(): boolean {
    const dom = this.view.dom as HTMLElement;
    return !this.disposed && this.reading.failure === null && dom.isConnected && dom.getClientRects().length > 0;
  }

  /** Lands on the heading an outline row stands for; false while the view is refused, gone or off screen, or when the row has none. */
  gotoHeading(row: number, outline: readonly OutlineEntry[]): boolean {
    if (!this.onScreen()) return false;
    const target = this.outline.targets(outline)[row];
    if (target === null || target === undefined) return false;
    return landOn(this.view, target, { flash: true });
  }

  /** The outline row the caret is under, −1 above the first. */
  headingIndex(outline: readonly OutlineEntry[]): number {
    if (this.disposed || this.reading.failure !== null) return -1;
    return this.outline.row(outline);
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
    this.commits.drop();
    this.reading.stop();
    this.followers.clear();
    forgetSelection(this.session.key, "writing");
    this.rich.destroy(this.session.info.id);
    this.observers.clear();
    for (const done of this.waiters.splice(0)) done();
    void this.editor?.destroy();
  }
}

/** The one change that turns one text into the other, none when they are equal. */
export { smallestChange };
