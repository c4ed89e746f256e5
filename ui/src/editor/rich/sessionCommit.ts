/**
 * The writing view's road to its session: the projection the view's document
 * answers to and the session generation it describes, the commit of the
 * view's edits as one change of the Markdown (on a timer after a pause, and at
 * the latest a second after the first edit), the check after each commit that
 * the session holds the text the projection believes in, the recovery block
 * when it does not, the change still held back for the journal, the AI spans
 * handed over with a commit, and a restore from the version history that lands
 * byte for byte.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { LocalizedError } from "../../services/errors";
import type { Change } from "../../session/documentInfo";
import type { DocumentSession } from "../../session/documentSession";
import { sameSpans, type AuthorshipSpan } from "../../document/authorship";
import type { MarkdownContext } from "./markdownContext";
import { MarkdownProjection, smallestChange } from "./projection";
import { recoveryMarkdown } from "./serialize";
import { aiSpans, authorshipKey } from "./authorship/marks";
import { fromSource, toSource } from "./authorship/source";
import { flashKey } from "./navigation/jump";
import { SOURCE_META, replaceDifference } from "./catchUp";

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

/** What the commit asks of the view whose edits it carries. */
export interface CommitHost {
  readonly view: EditorView;
  readonly session: DocumentSession;
  readonly markdown: MarkdownContext;
  /** The view is gone: nothing more is committed. */
  readonly disposed: boolean;
  isComposing(): boolean;
  dispatch(tr: Transaction): void;
  report(error: unknown): void;
  /** Reads the session's text into the view again, whatever the view holds. */
  readAgain(): void;
}

export class SessionCommit {
  /** The projection the view's document answers to, null until a text was read. */
  base: MarkdownProjection | null = null;
  /** The session generation whose text `base` describes. */
  revision = 0;
  /** The two ends of the last restore, until the source is read again. */
  private restoredEnds: RestoreEnd[] = [];
  private timer: ReturnType<typeof setTimeout> | undefined;
  /** When the edits waiting for the timer are committed at the latest (ms since the epoch). */
  private due: number | undefined;

  constructor(private readonly host: CommitHost) {}

  /** The view's document now answers to `projection`, read from the session's text of `generation`. */
  takeBase(projection: MarkdownProjection, generation: number): void {
    this.base = projection;
    this.revision = generation;
    this.restoredEnds = [];
  }

  /** Commits after the pause, or at the latest a second after the first edit waiting. */
  schedule(): void {
    const now = Date.now();
    this.due ??= now + COMMIT_LATEST;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      try {
        this.commit();
      } catch (error) {
        this.host.report(error);
      }
    }, Math.max(0, Math.min(COMMIT_DELAY, this.due - now)));
  }

  /** Forgets the commit due: one ran, or the view is gone. */
  drop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.due = undefined;
  }

  /** The change the view's edits would make were they committed now, for the journal; the view's state stays as it is. */
  held(): Change | null {
    const { session } = this.host;
    if (this.host.disposed || !this.base || !session.projectionDirty || session.generation !== this.revision) return null;
    return this.base.prepare(this.host.view.state.doc)?.change ?? null;
  }

  /** Writes the view's pending edits to the session now. */
  commit(): void {
    this.drop();
    const { session } = this.host;
    if (this.host.disposed || this.host.isComposing() || !session.projectionDirty || !this.base) return;
    const doc = this.host.view.state.doc;
    if (session.generation !== this.revision) {
      // A source edit arrived while the view held edits: they cannot be placed on its offsets.
      this.recover(doc);
      return;
    }
    // An undo or redo across a restore lands on that end's exact bytes.
    const end = this.restoredEnds.find((e) => e.projection !== this.base && e.doc.eq(doc));
    if (end) {
      const change = smallestChange(session.text(), end.markdown);
      if (change) session.applyWriting(change, this.revision);
      this.base = end.projection;
      this.revision = session.generation;
      this.handSpans(false);
      session.projectionDirty = false;
      return;
    }
    const prepared = this.base.prepare(doc);
    if (prepared) {
      const { change } = prepared;
      // A slice, not the whole text: this runs every second a writer types, and copying a long chapter cost a millisecond or two of it.
      if (session.textBetween(change.from, change.to) !== change.insert) {
        try {
          session.applyWriting(change, this.revision);
        } catch (error) {
          // The session would not take the change: the view's edits go in whole, never dropped.
          this.recover(doc);
          this.host.report(error);
          return;
        }
      }
      this.revision = session.generation;
      prepared.accept();
      if (prepared.recovered) this.host.report(new LocalizedError("ui.serializationRecovery"));
    }
    if (!this.agreesWithSession(this.base)) {
      this.recover(doc);
      return;
    }
    this.handSpans(false);
    session.projectionDirty = false;
  }

  /**
   * Whether the session's text is the source the projection believes in: the
   * revision and the length always, the whole text where it is short enough to
   * compare on every commit. A view that went on believing otherwise would
   * place every later edit on the wrong offsets, or drop it.
   */
  private agreesWithSession(base: MarkdownProjection): boolean {
    const { session } = this.host;
    if (this.revision !== session.generation) return false;
    const length = session.textLength();
    if (length !== base.text.length) return false;
    return length > WHOLE_CHECK_LIMIT || session.textBetween(0, length) === base.text;
  }

  /**
   * Puts the writer's whole document into the session as a recovery block after
   * its text, reads the source again and says so: the writer's work is never
   * lost, and never placed on offsets that no longer hold.
   */
  private recover(doc: ProseNode): void {
    const { session } = this.host;
    const end = session.textLength();
    session.applyWriting({ from: end, to: end, insert: `\n\n${recoveryMarkdown(doc)}\n` }, session.generation);
    session.projectionDirty = false;
    this.host.readAgain();
    this.host.report(new LocalizedError("ui.parallelRecovery"));
  }

  /**
   * Hands the view's AI spans to the session as Markdown offsets (only when
   * either side has any), then takes them back: a span the Markdown cannot
   * hold for certain is let go of, so the view never shows a mark the record
   * does not have. `alone`: no edit carries them.
   */
  handSpans(alone: boolean): void {
    const base = this.base;
    const { session, view } = this.host;
    if (!base || this.revision !== session.generation) return;
    const ours = aiSpans(view.state);
    if (ours.length === 0 && session.aiSpans.length === 0) return;
    const doc = view.state.doc;
    const offset = session.offset;
    const parse = this.host.markdown.parse;
    const local = toSource(doc, ours, base.blocks, base.text, parse);
    session.setAuthorship(local.map((span) => ({ ...span, from: span.from + offset, to: span.to + offset })), alone);
    const back = fromSource(doc, local, base.blocks, base.text, parse);
    if (!sameSpans(back, ours)) this.host.dispatch(view.state.tr.setMeta(authorshipKey, { set: back }).setMeta("addToHistory", false).setMeta(SOURCE_META, this.revision));
  }

  /** The session's spans placed on a document the projection `blocks` of `markdown` answer to. */
  spansOn(doc: ProseNode, blocks: MarkdownProjection["blocks"], markdown: string, spans: readonly AuthorshipSpan[] = this.host.session.aiSpans): AuthorshipSpan[] {
    if (spans.length === 0) return [];
    const offset = this.host.session.offset;
    const local = spans.map((span) => ({ ...span, from: span.from - offset, to: span.to - offset })).filter((span) => span.from >= 0 && span.to <= markdown.length);
    return fromSource(doc, local, blocks, markdown, this.host.markdown.parse);
  }

  /**
   * Restores a version from the history as one undoable step of the view that
   * lands in the source byte for byte; undo gives back the exact bytes before
   * it, redo the restored ones. False when the view holds what cannot be
   * committed first, or the change does not fit the text.
   */
  restore(change: WholeChange, spans?: readonly AuthorshipSpan[]): boolean {
    if (!this.base) return false;
    const { session, view } = this.host;
    this.commit();
    if (session.projectionDirty || this.revision !== session.generation) return false;
    const text = session.text();
    const from = change.from - session.offset;
    const to = change.to - session.offset;
    if (from < 0 || to < from || to > text.length) return false;
    const restored = text.slice(0, from) + change.insert + text.slice(to);
    let projection: MarkdownProjection;
    try {
      projection = new MarkdownProjection(restored, this.host.markdown);
    } catch {
      return false;
    }
    const before: RestoreEnd = { doc: view.state.doc, projection: this.base, markdown: text };
    const tr = closeHistory(replaceDifference(view.state, projection.doc));
    // The restored text's own spans; undoing the restore brings back the ones before it.
    if (spans) tr.setMeta(authorshipKey, { restore: this.spansOn(tr.doc, projection.blocks, restored, spans) });
    this.host.dispatch(tr);
    this.host.dispatch(closeHistory(view.state.tr));
    this.drop();
    session.applyWriting({ from, to, insert: change.insert }, this.revision);
    this.base = projection;
    this.revision = session.generation;
    session.projectionDirty = false;
    this.restoredEnds = [before, { doc: view.state.doc, projection, markdown: restored }];
    this.flashChange(before.doc);
    return true;
  }

  // The top-level block where the view's document differs from `before` is lit once, as a jump lights it.
  private flashChange(before: ProseNode): void {
    const { view } = this.host;
    const doc = view.state.doc;
    const start = before.content.findDiffStart(doc.content);
    if (start === null) return;
    const $start = doc.resolve(Math.min(start, doc.content.size));
    const from = $start.depth > 0 ? $start.before(1) : start;
    const node = doc.nodeAt(from);
    if (node) this.host.dispatch(view.state.tr.setMeta(flashKey, { from, to: from + node.nodeSize }).setMeta("addToHistory", false));
  }
}
