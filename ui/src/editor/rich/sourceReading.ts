/**
 * How the writing view reads its session's text: the first screen's blocks
 * shown read-only before the whole is read, a long text read in pieces on
 * the reading workers, a text the view refuses kept as its refusal and tried
 * again only when it might fit, a change made elsewhere read after a pause,
 * and a sample read while the text is still on its way. What was asked of the
 * view while the text was on its way (the keys typed, the caret the session
 * remembers, the keyboard, a place to scroll to) is taken once the whole is in.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection, type Selection, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { DocumentSession } from "../../session/documentSession";
import { EMPTY_LOCATION } from "../../session/tabSnapshot";
import { sameSpans } from "../../document/authorship";
import { HEAD_FIRST } from "../writingLimit";
import type { MarkdownContext } from "./markdownContext";
import { pieceStarts } from "./pieces";
import { readingPool } from "./readingPool";
import { BLOCK_LIMIT, MarkdownProjection, RICH_LIMIT, measure, mightFit } from "./projection";
import { aiSpans, authorshipKey } from "./authorship/marks";
import { writingCaretInSource } from "./split/places";
import { SOURCE_META, replaceDifference } from "./catchUp";
import type { SessionCommit } from "./sessionCommit";

/** The pause after a change made elsewhere before the view reads the source again (longer while refused). */
export const SOURCE_DELAY = 250;
export const REFUSED_SOURCE_DELAY = 500;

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

/** A chapter read in pieces: the workers load their script while the editor is built and the head drawn. */
export function warmReaders(session: DocumentSession): void {
  const length = session.text().length;
  if (length > HEAD_FIRST && length <= RICH_LIMIT) readingPool()?.warm();
}

/** A key typed while the text was on its way: text, or Return or Backspace. */
type CarriedKey = { text: string } | { key: "Enter" | "Backspace" };

/** What the reading asks of the view it reads the text into. */
export interface ReadingHost {
  /** The element the editor is built in; its parent is the view's scroller. */
  readonly root: HTMLElement;
  readonly view: EditorView;
  readonly session: DocumentSession;
  readonly markdown: MarkdownContext;
  /** The commit, which holds the projection the view's document answers to. */
  readonly commits: SessionCommit;
  /** The view is gone: nothing more is read. */
  readonly disposed: boolean;
  isComposing(): boolean;
  editable(): boolean;
  dispatch(tr: Transaction): void;
  /** Editability and attributes are read again on the next state update. */
  renew(): void;
  /** Tells whoever follows the view that it changed. */
  wake(): void;
  report(error: unknown): void;
}

export class SourceReading {
  /** Why the view refuses the text, null while it shows it. */
  failure: unknown = null;
  /** The session generation refused. */
  private failedAt = -1;
  /** The document's first blocks are shown, read-only, while the whole of it is still to be read. */
  headOnly = false;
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
  /** The keyboard was asked for while only the head was shown. */
  private focusDue = false;
  /** The place asked for before the whole was in, and where the scroller stood then. */
  private placeDue: { top: number; from: number } | null = null;
  private sourceTimer: ReturnType<typeof setTimeout> | undefined;
  /** The sample's next reading, due on a later turn of the page while the view waits for its text. */
  private warming: ReturnType<typeof setTimeout> | undefined;
  private stopListening: () => void = () => {};

  constructor(private readonly host: ReadingHost) {
    const { writingAnchor: anchor, writingHead: head } = host.session.location;
    this.caretDue = anchor === EMPTY_LOCATION.writingAnchor && head === EMPTY_LOCATION.writingHead ? null : { anchor, head };
  }

  /**
   * The text is on its way: only its head is shown, or the whole is being
   * read on the workers. Nothing can be typed into the view meanwhile (the
   * keys are kept for the view that takes the text), so an edit never meets a
   * document that is refused after all, nor one the text has moved past.
   */
  awaiting(): boolean {
    return this.headOnly || this.readingAway;
  }

  /**
   * Until the text is in, the page's turns read a small sample, a few times,
   * so the reading's code is warm when the text's first screen is read.
   */
  warm(): void {
    const { session } = this.host;
    let rounds = WARM_ROUNDS;
    const warm = () => {
      this.warming = undefined;
      // The text in the session (held, or in a source view) is read at once, never after a sample.
      if (this.host.disposed || session.state !== null || session.sourceView !== null) return;
      try {
        void new MarkdownProjection(WARM_SAMPLE, this.host.markdown);
      } catch {
        // Only a head start: the text's own reading says what is wrong with it.
        return;
      }
      if (--rounds > 0) this.warming = setTimeout(warm, 0);
    };
    this.warming = setTimeout(warm, 0);
  }

  /** Stops reading the sample: the text is here. */
  stopWarming(): void {
    if (this.warming !== undefined) clearTimeout(this.warming);
    this.warming = undefined;
  }

  /** Reads the session's text and follows it from now on. */
  start(): void {
    warmReaders(this.host.session);
    this.stopListening = this.host.session.subscribe((source) => {
      if (source !== "writing") this.moved();
    });
    this.receive(true);
  }

  /** Follows the session no more: the view is gone. */
  stop(): void {
    if (this.sourceTimer !== undefined) clearTimeout(this.sourceTimer);
    this.stopWarming();
    this.stopListening();
  }

  private moved(): void {
    if (this.host.disposed) return;
    if (this.sourceTimer !== undefined) clearTimeout(this.sourceTimer);
    this.sourceTimer = setTimeout(() => {
      this.sourceTimer = undefined;
      this.receive(true);
    }, this.failure !== null ? REFUSED_SOURCE_DELAY : SOURCE_DELAY);
  }

  /** Reads the session's text again when it moved past what the view agreed with. */
  receive(fromTimer = false, force = false): void {
    const { session, commits } = this.host;
    if (this.host.disposed || (this.failure !== null && !fromTimer)) return;
    if (this.host.isComposing() || (session.projectionDirty && !force)) return;
    // While only the head is shown, the whole is on its way, and only its arrival reads the text:
    // a read here (on a focus, a flush) would hold the window for as long as a megabyte takes.
    if (this.readingAway || (this.headOnly && !this.wholeDue && this.readFirst === null)) return;
    this.wholeDue = false;
    const generation = session.generation;
    if (commits.base && commits.revision === generation && this.failure === null) return;
    const text = session.text();
    if (this.failure !== null) {
      if (this.failedAt === generation || !mightFit(this.failure, text)) return;
    }
    // A text the page reads whole has its head shown first as well, unless the view is to open
    // below the top: the head would not reach the place, and the scroller would lose it.
    const headFirst = text.length > HEAD_FIRST || session.location.writingScroll <= 0;
    if (!commits.base && this.failure === null && !this.headShown && headFirst && text.length <= RICH_LIMIT && this.showHead(text)) return;
    const ahead = this.readFirst?.text === text ? this.readFirst : null;
    this.readFirst = null;
    // A long text (a refused one tried again, or one that changed while its head was shown) is
    // read on the reading workers, as its first reading was.
    const pool = ahead ? null : readingPool();
    if (pool?.usable && text.length > HEAD_FIRST && text.length <= RICH_LIMIT) {
      this.readAway(text, MarkdownProjection.openOnWorkers(text, this.host.markdown, pool));
      return;
    }
    this.headOnly = false;
    let projection: MarkdownProjection;
    const reading = performance.now();
    const spent = () => ahead?.ms ?? performance.now() - reading;
    try {
      projection = ahead ? ahead.made() : new MarkdownProjection(text, this.host.markdown);
    } catch (error) {
      session.noteReading(spent());
      this.failure = error;
      this.failedAt = generation;
      this.carryIntoSource();
      this.host.renew();
      this.host.wake();
      return;
    }
    session.noteReading(spent());
    const tr = replaceDifference(this.host.view.state, projection.doc);
    tr.setMeta(SOURCE_META, generation).setMeta("addToHistory", false);
    // The session's spans ride on the catch-up; with no difference they are only shown again.
    const spans = commits.spansOn(tr.doc, projection.blocks, text);
    const spansMoved = !sameSpans(spans, aiSpans(this.host.view.state));
    if (spansMoved) tr.setMeta(authorshipKey, { set: spans });
    this.failure = null;
    this.failedAt = -1;
    commits.takeBase(projection, generation);
    if (tr.docChanged || spansMoved) this.host.dispatch(tr);
    this.head = null;
    this.takeDueCaret();
    this.host.renew();
    this.host.wake();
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
    this.host.renew();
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
        if (!this.host.disposed) this.receive(true);
      });
  }

  /** Keeps a key typed while the text is on its way (text, Return or Backspace); false for any other key, which stays the page's. */
  carry(event: KeyboardEvent): boolean {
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
    if (keys.length === 0 || !this.host.editable()) return;
    const { view } = this.host;
    const dispatch = (tr: Transaction) => this.host.dispatch(tr);
    for (const unit of keys) {
      if ("text" in unit) {
        const { from, to } = view.state.selection;
        const typed = () => view.state.tr.insertText(unit.text, from, to);
        if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, unit.text, typed))) dispatch(typed().scrollIntoView());
      } else {
        const event = new KeyboardEvent("keydown", { key: unit.key, bubbles: true, cancelable: true });
        if (view.someProp("handleKeyDown", (handle) => handle(view, event)) || unit.key !== "Backspace") continue;
        // A character before the caret is the page's own to delete, as the keymaps leave it.
        const { selection } = view.state;
        if (!selection.empty) dispatch(view.state.tr.deleteSelection().scrollIntoView());
        else if (selection.$from.parentOffset > 0) {
          const before = selection.$from.parent.textBetween(0, selection.$from.parentOffset, undefined, "\ufffc");
          const last = Array.from(before).pop()!;
          dispatch(view.state.tr.delete(selection.from - last.length, selection.from).scrollIntoView());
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
    const { session } = this.host;
    const keys = this.carried;
    const map = this.head ?? this.host.commits.base;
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
    const at = (map && writingCaretInSource(session, this.host, map.blocks)) ?? 0;
    session.applyEdit([{ from: session.offset + at, to: session.offset + at, insert: typed.join("") }]).catch((error) => this.host.report(error));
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
    const ctx = this.host.markdown;
    // A text the quick count puts past the block limit is about to be refused: it shows no head.
    if (text.length > HEAD_FIRST && measure(text).blocks > BLOCK_LIMIT) return false;
    const starts = pieceStarts(text, headLength(typeof innerHeight === "number" ? innerHeight : 0), 1, undefined, true);
    if (starts.length < 2) return false;
    // The workers open a long text's pieces while the head is read and drawn; the whole is made on
    // the turn after the head's frame, from their pieces (or on the main thread, for a short text or
    // where the page has no workers). They start before the head is read where a core is left for
    // the page, else once it is read, so that the first screen never waits for them.
    const pool = text.length > HEAD_FIRST ? readingPool() : null;
    // Counted above: the text is within the block limit.
    const open = (on: NonNullable<typeof pool>) => MarkdownProjection.openOnWorkers(text, ctx, on, undefined, true);
    let make = pool?.spareCore ? open(pool) : null;
    let head: MarkdownProjection;
    try {
      head = MarkdownProjection.head(text, starts[1]!, ctx);
    } catch {
      if (!make) return false;
      // No head to show, and the workers are at the whole already: theirs is the reading.
      this.headShown = true;
      this.readAway(text, make);
      return true;
    }
    this.headOnly = true;
    this.headShown = true;
    this.head = head;
    this.host.dispatch(replaceDifference(this.host.view.state, head.doc).setMeta(SOURCE_META, -1).setMeta("addToHistory", false));
    this.host.renew();
    this.host.wake();
    if (pool && !make) make = open(pool);
    const readWhole = () => {
      if (this.host.disposed || !this.headOnly) return;
      if (make) this.readAway(text, make);
      else {
        this.wholeDue = true;
        this.receive(true);
      }
    };
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(readWhole, 0));
    else setTimeout(readWhole, 0);
    return true;
  }

  /** The writer or a jump placed the caret: the one the session remembers is not put back. */
  forgetDueCaret(): void {
    this.caretDue = null;
  }

  /** Puts back the caret the session remembers, as the nearest place the text has, out of the history. */
  private takeDueCaret(): void {
    const due = this.caretDue;
    if (!due || this.headOnly) return;
    this.caretDue = null;
    const { view } = this.host;
    const doc: ProseNode = view.state.doc;
    const clamp = (pos: number) => Math.min(Math.max(pos, 0), doc.content.size);
    let selection: Selection;
    try {
      selection = TextSelection.between(doc.resolve(clamp(due.anchor)), doc.resolve(clamp(due.head)));
    } catch {
      return;
    }
    this.host.dispatch(view.state.tr.setSelection(selection).setMeta("addToHistory", false));
  }

  /** The keyboard is asked for: true when it is kept for the whole text (a head cannot hold a caret), false when the view may take it now. */
  focusLater(): boolean {
    if (this.headOnly) this.focusDue = true;
    return this.headOnly;
  }

  /** Gives the view the keyboard asked for during its head, unless the writer has put it somewhere else since. */
  private takeDueFocus(): void {
    if (!this.focusDue || this.headOnly) return;
    this.focusDue = false;
    const { root, view } = this.host;
    const active = document.activeElement;
    if (this.host.editable() && root.isConnected && (!active || active === document.body || root.contains(active))) view.focus();
  }

  /**
   * Puts the view's scroller (its root's parent) at `top`, or, while the text is not yet in or
   * only its head is shown, once the whole is in: a place below the head would be cut to the
   * head's end, and a chapter reopened where the writer left it would open near its top.
   */
  scrollTo(top: number): void {
    const scroller = this.host.root.parentElement;
    if (!scroller) return;
    if (this.host.commits.base && !this.headOnly) {
      scroller.scrollTop = top;
      return;
    }
    this.placeDue = { top, from: scroller.scrollTop };
  }

  /** Goes to the place asked for before the whole was in, unless the writer has scrolled since. */
  private takeDuePlace(): void {
    if (!this.placeDue || this.headOnly) return;
    const { top, from } = this.placeDue;
    this.placeDue = null;
    const scroller = this.host.root.parentElement;
    if (scroller && scroller.scrollTop === from) scroller.scrollTop = top;
  }
}
