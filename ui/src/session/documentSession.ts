/**
 * The page's side of one open document: the engine owns the text, the
 * session holds what the editor shows of it, collects the writer's changes
 * into one pending change set and sends them as `edit` requests against the
 * engine's revision. Every request that depends on that revision (edits,
 * saves, taking the disk text) runs through one queue per session, so none
 * overtakes another. The session is plain state and promises; the views and
 * the window's workspace store drive it, and `onChange` tells the store
 * whenever something it shows may have changed. A mounted editor is reached
 * only through the port it hands over (`editorPort.ts`).
 */
import { ChangeSet, type EditorState } from "@codemirror/state";
import { request } from "../services/bridge";
import type { ViewMode } from "../services/settings";
import { errorMessage, LocalizedError } from "../services/errors";
import type { AuthorshipSpan } from "../services/history";
import { documentTitle } from "../i18n/document";
import { fileName } from "../services/paths";
import { diskTextReload, editFromElsewhere, editSource, type EditSource } from "./annotations";
import type { Change, DocumentInfo, TextChunk } from "./documentInfo";
import type { SourcePort, WritingPort } from "./editorPort";
import { flatText } from "./flatText";
import { EMPTY_LOCATION, type EditorLocation, type TabSnapshot } from "./tabSnapshot";
import type { AiPasteOffer } from "./aiPaste";
import { AuthorshipMarks } from "./authorshipMarks";
import { CHUNK_UNITS, headingOffset, readChunks } from "./chunkReading";
import * as claims from "./placeClaims";
import { segmentStart, Segments, type PageDirection, type SegmentBounds } from "./segments";

export { CHUNK_UNITS };
export type { PageDirection };

/** A listener of local changes: which editor made it and the generation it raised. */
export type SessionListener = (source: EditSource, generation: number) => void;

/** What `prepareDisk` answers: the snapshot of the file to read and adopt. */
interface DiskPlan {
  token: string;
  info: DocumentInfo;
  backup?: { path: string } | string | null;
}

const backupPath = (backup: DiskPlan["backup"]): string | null =>
  typeof backup === "string" ? backup : backup?.path ?? null;

const nowSeconds = () => Math.floor(Date.now() / 1000);

/**
 * Whether the writer has been told that the data folder takes no more journals and
 * versions: told once for the whole window, and again only after the folder took
 * them once more and then stopped.
 */
let recoveryOffTold = false;

/** The changes of a change set over a segment, moved to whole-document offsets. */
export function wholeDocumentChanges(changes: ChangeSet, offset: number): Change[] {
  const list: Change[] = [];
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    list.push({ from: fromA + offset, to: toA + offset, insert: inserted.toString() });
  });
  return list;
}

/** The opening timings of a document in this window (page-clock milliseconds). */
export interface DocumentOpening {
  start: number;
  parse: number;
  ready: number;
}

export class DocumentSession {
  /** The tab key: the engine's document id when the tab was made; never changes. */
  readonly key: string;
  info: DocumentInfo;
  /** A title of its own for a document without a file, else null. */
  sampleTitle: string | null = null;
  /** The onboarding sample: until it is changed or saved it holds nothing of the writer's. */
  sample = false;
  mode: ViewMode;
  readOnly = false;
  readOnlyFromFile = false;
  location: EditorLocation;
  activeEditor: EditSource = "source";
  /** The source editor's port while one is mounted. */
  sourceView: SourcePort | null = null;
  /** The source editor's state, kept across remounts (with its undo history and parse). */
  state: EditorState | null = null;
  /** The writing view, kept while the document is open once it was built. */
  projection: WritingPort | null = null;
  private heldByView = false;
  /**
   * The writing view holds edits it has not handed over yet. They are work the
   * file does not have, so the tab shows the document unsaved from the first
   * such key, not from the commit after the pause.
   */
  get projectionDirty(): boolean {
    return this.heldByView;
  }

  set projectionDirty(held: boolean) {
    // Set at every edit the view holds: each one reaches the journal without its pause.
    if (held) this.journalSoon();
    if (held === this.heldByView) return;
    const wasDirty = this.dirty;
    this.heldByView = held;
    if (this.dirty !== wasDirty) this.announce();
  }
  longLines = false;
  /**
   * How opening went in this window, in page-clock milliseconds: when it began,
   * how long the writing view spent reading the Markdown meanwhile, and when
   * the editor on screen first took input (0 until then).
   */
  opening: DocumentOpening = { start: performance.now(), parse: 0, ready: 0 };
  pendingFocus = false;
  pendingAnchor: string | null = null;
  /** A line (from 1, in the whole document) to put the caret on once the source editor exists. */
  pendingLine: number | null = null;
  /** An offset of the whole text to put the caret at once the segment holding it is on screen. */
  pendingCaret: number | null = null;
  /** The loaded segment: its first offset in the whole text, the offset after it, its first line. */
  offset = 0;
  end = 0;
  startLine = 1;
  /** Raised by every local change and every disk adoption. */
  generation = 0;
  /** Changes of the loaded segment not yet sent. */
  pending: ChangeSet | null = null;
  sending = false;
  /** The assistant's marks on the text. */
  private readonly marks = new AuthorshipMarks();
  /** The failure of the last flush or disk adoption; the next flush retries. */
  error: unknown = null;
  /** The file changed outside and the engine has not adopted it. */
  external = false;
  fileStatus: unknown = null;
  /** Unix seconds of this window's last save of the document. */
  savedAt: number | null = null;
  closed = false;
  notices: string[] = [];
  /** The writer put away the notice that says where a recovered document came from. */
  recoveredNoticeDismissed = false;
  /** The writing view's offer after an assistant's answer was pasted, while it lasts. */
  aiPaste: AiPasteOffer | null = null;

  private chain: Promise<unknown> = Promise.resolve();
  /** A journal-only sending is waiting in the queue. */
  private journalDue = false;
  private deferred: TabSnapshot | null = null;
  private activating: Promise<void> | null = null;
  private readonly listeners = new Set<SessionListener>();
  private readonly segments = new Segments();

  constructor(
    info: DocumentInfo,
    mode: ViewMode,
    private readonly onChange: () => void = () => {},
    location: EditorLocation = { ...EMPTY_LOCATION },
  ) {
    this.key = info.id;
    this.info = info;
    this.mode = info.kind === "text" ? "source" : mode;
    this.location = location;
    this.offset = Math.min(location.offset, info.chars ?? 0);
  }

  /** A lazy session for a tab brought back from the last window session: it reads nothing until activated. */
  static restore(tab: TabSnapshot, onChange: () => void = () => {}): DocumentSession {
    const info: DocumentInfo = {
      id: tab.key, path: tab.path, name: tab.name, revision: 0, savedRevision: 0, chars: 0, words: 0, lines: 1,
      bytes: 0, paged: false, eol: "LF", kind: "markdown", encoding: "UTF-8", dirty: tab.recoveryId !== null,
    };
    const session = new DocumentSession(info, tab.mode, onChange, { ...EMPTY_LOCATION, ...tab.location });
    session.offset = tab.location?.offset ?? 0;
    session.readOnly = tab.readOnly === true;
    session.deferred = tab;
    return session;
  }

  /** Whether the session still waits to be opened. */
  get lazy(): boolean {
    return this.deferred !== null;
  }

  /**
   * The title of the tab. A recovered document keeps the name of the file it
   * came from, also while it waits to be opened again.
   */
  get title(): string {
    if (!this.info.path && this.sampleTitle) return this.sampleTitle;
    if (!this.info.path && this.info.recoveredFrom) return fileName(this.info.recoveredFrom);
    if (!this.info.path && this.deferred?.recoveryId && this.deferred.name) return this.deferred.name;
    return documentTitle(this.info.path, this.info.name);
  }

  /** The file a recovered document came from while it is not saved there, and the writer has not put its notice away. */
  get recoveredNotice(): string | null {
    return !this.info.path && !this.recoveredNoticeDismissed ? this.info.recoveredFrom ?? null : null;
  }

  dismissRecoveredNotice(): void {
    this.recoveredNoticeDismissed = true;
    this.announce();
  }

  /** A sample nobody has changed or saved, which the saved window session leaves out. */
  get untouchedSample(): boolean {
    return this.sample && !this.info.path && this.generation === 0 && !this.dirty;
  }

  /** Whether the document has work that is not in its file. */
  get dirty(): boolean {
    return this.info.dirty === true || this.pending !== null || this.heldByView || this.marks.alone || this.sending || this.error !== null;
  }

  /** The AI-written stretches of the text after the pending changes, in UTF-16 offsets of the whole Markdown. */
  get aiSpans(): readonly AuthorshipSpan[] {
    return this.marks.spans;
  }

  /** The file's marks were dropped because it changed outside the program, and the writer has not been told yet. */
  get aiCleared(): boolean {
    return this.marks.cleared;
  }

  /** The spans the next edit sends, or null while the document has had none since it was opened. */
  get authorship(): AuthorshipSpan[] | null {
    return this.marks.sent;
  }

  /** The document's spans stated outright (a restore from the history): sent with the next edit, even when empty. */
  set authorship(spans: AuthorshipSpan[] | null) {
    if (spans !== null) this.marks.state(spans);
  }

  /**
   * Replaces the AI spans. The first list with a span makes every later edit
   * carry them; with `alone` (spans changed with no edit, such as a paste marked
   * afterwards) the next flush sends them by themselves.
   */
  setAuthorship(spans: readonly AuthorshipSpan[], alone = false): void {
    const wasDirty = this.dirty;
    if (!this.marks.replace(spans, alone)) return;
    // The window's send waits for a change like any other.
    this.tell("writing");
    if (!wasDirty) this.announce();
  }

  /** Raised for every new segment of a paged document; the view builds a new editor for each. */
  get segment(): number {
    return this.segments.shown;
  }

  /** The session's own revision: raised by every local change. */
  get revision(): number {
    return this.generation;
  }

  private announce(): void {
    if (!this.closed) this.onChange();
  }

  private tell(source: EditSource): void {
    for (const listener of [...this.listeners]) listener(source, this.generation);
  }

  /** Runs `work` after everything queued before it; a failure rejects this call only. */
  private queue<T>(work: () => Promise<T>): Promise<T> {
    const run = this.chain.then(work);
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** Opens a lazy session (with `given` when the engine already answered); nothing for an open one. */
  activate(given?: DocumentInfo): Promise<void> {
    if (!this.deferred) return Promise.resolve();
    if (!this.activating) {
      const tab = this.deferred;
      this.opening = { start: performance.now(), parse: 0, ready: 0 };
      this.activating = (async () => {
        const info =
          given ??
          (tab.recoveryId
            ? await request<DocumentInfo>({ type: "recover", id: tab.recoveryId })
            : await request<DocumentInfo>({ type: "open", path: tab.path }));
        this.info = info;
        this.offset = Math.min(this.offset, info.chars ?? 0);
        if (info.kind === "text") this.mode = "source";
        this.deferred = null;
        this.announce();
      })().finally(() => {
        this.activating = null;
      });
    }
    return this.activating;
  }

  /** The tab as the window's snapshot keeps it. */
  snapshot(): TabSnapshot {
    if (this.deferred) return this.deferred;
    return {
      key: this.key,
      path: this.info.path,
      recoveryId: this.dirty ? this.info.id : null,
      name: this.title,
      mode: this.mode,
      location: { ...this.location, offset: this.offset },
      ...(this.readOnly ? { readOnly: true as const } : {}),
    };
  }

  /**
   * The text of the segment that begins at `from`: the whole text, or one
   * segment of a paged document. Read after everything queued, so a segment
   * asked for while an edit is on its way reflects it.
   */
  async load(from = 0): Promise<string> {
    // A read that another segment overtook describes nothing on screen: it must
    // not move the bounds the pending changes are measured from.
    const segment = this.segment;
    await this.activate();
    await this.chain;
    const marks = this.marks.ask(this.info.id, this.info.paged !== true && this.info.kind !== "text");
    const text = await readChunks((next) => request<TextChunk>({ type: "chunk", id: this.info.id, from: next, length: CHUNK_UNITS }), from, this.info.paged === true);
    if (segment !== this.segment || this.closed) return text.text;
    this.segments.readBounds(segment);
    this.offset = text.from;
    this.startLine = text.startLine;
    this.end = text.to;
    // The section strip names the segment's first line.
    if (this.info.paged === true) this.announce();
    const stored = marks ? await marks : null;
    if (stored && this.marks.adopt(stored, text.to)) this.announce();
    return text.text;
  }

  /** Takes a local change of the loaded segment into the pending set. */
  enqueue(changes: ChangeSet, source: EditSource = "source"): void {
    if (changes.empty) return;
    const wasDirty = this.dirty;
    // A source-view edit fades the sentences it touches; the writing view has faded its own already.
    this.marks.carry(() => wholeDocumentChanges(changes, this.offset), source === "source");
    this.pending = this.pending ? this.pending.compose(changes) : changes;
    this.end += changes.newLength - changes.length;
    this.generation++;
    this.tell(source);
    this.journalSoon();
    // The window redraws only when what it shows changed: a keystroke into an
    // already unsaved document costs no frame of its own; listeners hear every one.
    if (!wasDirty) this.announce();
  }

  /** The loaded segment's text as the editors show it. */
  text(): string {
    if (this.sourceView) return this.sourceView.text();
    return this.state ? flatText(this.state.doc) : "";
  }

  /** The length of the loaded segment's text, read without copying it. */
  textLength(): number {
    if (this.sourceView) return this.sourceView.length();
    return this.state?.doc.length ?? 0;
  }

  /** The loaded segment's text from `from` to `to`, read without copying the rest of it. */
  textBetween(from: number, to: number): string {
    if (this.sourceView) return this.sourceView.slice(from, to);
    return this.state?.doc.sliceString(from, to) ?? "";
  }

  /**
   * Takes an edit of the writing view, made against `generation`: it goes
   * into the source view's state (which hands it back as a writing change)
   * and so into the pending set. An edit made against an older generation
   * would land on stale offsets and is refused with "ui.writingStale".
   */
  applyWriting(change: Change, generation: number): void {
    if (generation !== this.generation) throw new LocalizedError("ui.writingStale");
    if (this.sourceView) {
      this.sourceView.apply([change], "writing");
      return;
    }
    if (!this.state) throw new LocalizedError("ui.writingStale");
    const transactions = editFromElsewhere(this.state, [change], [editSource.of("writing")]);
    this.state = transactions[transactions.length - 1]!.state;
    for (const tr of transactions) if (tr.docChanged) this.enqueue(tr.changes, "writing");
  }

  /**
   * Sends what the writer typed and the engine's text does not have yet (changes
   * waiting for their pause, what the writing view holds before its commit) for the
   * journal alone, as soon as the session's queue is free: a crash moments after a
   * key brings it back, while the edits themselves keep their pace. Keys typed while
   * one sending is on its way go together in the next.
   */
  private journalSoon(): void {
    if (this.journalDue || this.deferred || this.closed) return;
    this.journalDue = true;
    void this.queue(async () => {
      this.journalDue = false;
      const changes = this.heldChanges();
      if (!changes || this.closed) return;
      try {
        this.heed(await request<DocumentInfo>({
          type: "edit", id: this.info.id, revision: this.info.revision ?? 0, changes, pending: true,
        }));
      } catch {
        // Nothing to tell: the edit that carries these changes, or the next sending, answers for them.
      }
    });
  }

  // The changes from the engine's text to what the writer sees, in whole-text offsets; null when there are none.
  private heldChanges(): Change[] | null {
    const held = this.projection?.held?.() ?? null;
    if (!this.pending && !held) return null;
    let set = this.pending;
    if (held) {
      const viewSet = ChangeSet.of([held], this.pending ? this.pending.newLength : this.textLength());
      set = set ? set.compose(viewSet) : viewSet;
    }
    return set && !set.empty ? wholeDocumentChanges(set, this.offset) : null;
  }

  /** Whether there is anything for `flush` to send. */
  get unsent(): boolean {
    return this.pending !== null || this.marks.alone;
  }

  /**
   * Sends the pending changes as one `edit` against the engine's revision.
   * A failure keeps them (ahead of anything typed meanwhile), holds the
   * failure in `error` and rejects; the next flush sends them again.
   */
  flush(): Promise<void> {
    if (this.deferred) return Promise.resolve();
    this.projection?.commit();
    return this.queue(async () => {
      const hadError = this.error !== null;
      this.error = null;
      const taken = this.pending;
      const alone = this.marks.alone;
      this.pending = null;
      this.marks.alone = false;
      if (!taken && !alone) {
        if (hadError) this.announce();
        return;
      }
      // Taken at the same moment as the changes, so the engine's record matches the text after them.
      const spans = this.marks.sent ? [...this.marks.sent] : null;
      this.sending = true;
      this.announce();
      try {
        this.info = this.heed(await request<DocumentInfo>({
          type: "edit",
          id: this.info.id,
          revision: this.info.revision ?? 0,
          changes: taken ? wholeDocumentChanges(taken, this.offset) : [],
          ...(spans ? { authorship: spans } : {}),
        }));
      } catch (error) {
        if (taken) this.pending = this.pending ? taken.compose(this.pending) : taken;
        if (alone) this.marks.alone = true;
        this.error = error;
        throw error;
      } finally {
        this.sending = false;
        this.announce();
      }
    });
  }

  /**
   * Applies changes of the whole text (a text that is not paged) as one edit the
   * writer can undo, and sends it.
   */
  async applyEdit(changes: readonly Change[]): Promise<void> {
    if (changes.length === 0) return;
    if (this.sourceView) {
      // The view hands the changes back through `enqueue`, as any edit of the writer's.
      this.sourceView.apply(changes, "source");
    } else {
      const set = ChangeSet.of([...changes], this.state ? this.state.doc.length : this.info.chars ?? 0);
      if (this.state) this.state = this.state.update({ changes: set }).state;
      this.enqueue(set);
    }
    await this.flush();
  }

  /**
   * Applies changes of the whole text (offsets of the engine's text before
   * them) to the engine directly, then shows the loaded stretch afresh; used
   * for changes that reach outside the stretch a paged document shows, which
   * the editor's undo cannot take back. The stretch starts where its text
   * moved to, and is let go at once after its own changes are sent, so
   * nothing typed lands in a text the engine has changed under it.
   */
  async editWhole(changes: readonly Change[]): Promise<void> {
    if (changes.length === 0) return;
    this.segments.beginMove();
    try {
      await this.flush();
      while (this.unsent) await this.flush();
      const shift = changes.reduce((sum, c) => (c.to <= this.offset ? sum + c.insert.length - (c.to - c.from) : sum), 0);
      const sent = this.queue(async () => {
        this.sending = true;
        try {
          this.info = await request<DocumentInfo>({
            type: "edit",
            id: this.info.id,
            revision: this.info.revision ?? 0,
            changes: [...changes],
          });
        } finally {
          this.sending = false;
        }
      });
      const shown = this.show(Math.max(0, this.offset + shift));
      this.generation++;
      this.tell("source");
      this.announce();
      await sent;
      await shown;
    } finally {
      if (this.segments.endMove()) this.announce();
    }
  }

  // A reply that says the data folder took nothing of it is told once, in words.
  private heed(info: DocumentInfo): DocumentInfo {
    if (info.recoveryOff !== true) recoveryOffTold = false;
    else if (!recoveryOffTold) {
      recoveryOffTold = true;
      this.notices.push(new LocalizedError("ui.recoveryOff").message);
    }
    return info;
  }

  /** Saves to the document's file, or to `path` (save as); rejects with the engine's refusal, such as `Conflict`. */
  async save(path: string | null = null): Promise<void> {
    await this.activate();
    await this.projection?.flush();
    await this.flush();
    await this.queue(async () => {
      if (this.error) throw this.error;
      this.info = this.heed(await request<DocumentInfo>({ type: "save", id: this.info.id, path }));
      this.external = false;
      this.savedAt = nowSeconds();
      this.announce();
    });
  }

  /** Seals the document's history version; nothing for a lazy session or one without a file. */
  async sealHistory(cause?: string): Promise<void> {
    if (this.deferred || !this.info.path) return;
    await this.flush();
    await this.queue(() => request({ type: "historySeal", id: this.info.id, ...(cause ? { cause } : {}) }));
  }

  /**
   * Takes the disk text in place of the editor's. Gives false, adopting
   * nothing, when the writer typed while the disk text was read.
   */
  async refreshFromDisk(expected?: string): Promise<boolean> {
    await this.flush();
    const generation = this.generation;
    const plan = await this.queue(() =>
      request<DiskPlan>({ type: "prepareDisk", id: this.info.id, revision: this.info.revision ?? 0, expected: expected ?? null }),
    );
    const paged = plan.info.paged === true;
    const start = paged ? Math.min(this.offset, plan.info.chars ?? 0) : 0;
    const moved = () => this.closed || this.generation !== generation;
    const read = await readChunks(
      (from) => request<TextChunk>({ type: "diskChunk", id: this.info.id, token: plan.token, from }),
      start,
      paged,
      moved,
    );
    if (read.stopped || moved()) return false;
    const adopted = this.queue(async () => {
      try {
        this.info = await request<DocumentInfo>({ type: "adoptDisk", id: this.info.id, token: plan.token });
        this.external = false;
        this.fileStatus = null;
      } catch (error) {
        this.error = error;
        throw error;
      } finally {
        this.announce();
      }
    });
    this.offset = read.from;
    this.end = read.to;
    this.startLine = read.startLine;
    this.pending = null;
    this.marks.forget();
    this.replaceText(read.text);
    this.generation++;
    this.tell("source");
    const backup = backupPath(plan.backup);
    if (backup) this.notices.push(new LocalizedError("ui.localBackup", { path: backup }).message);
    this.announce();
    await adopted;
    return true;
  }

  // The whole editor text becomes `text` in one transaction that is not handed back as an edit.
  private replaceText(text: string): void {
    if (this.sourceView) this.sourceView.replaceText(text);
    else if (this.state) this.state = this.state.update(diskTextReload(this.state, text)).state;
  }

  /** Keeps the editor's text over the changed file; the engine may keep a copy of the disk text. */
  async keepMine(expected: string): Promise<void> {
    await this.flush();
    await this.queue(async () => {
      const reply = await request<{ info: DocumentInfo; backup?: DiskPlan["backup"] }>({
        type: "keepMine", id: this.info.id, revision: this.info.revision ?? 0, expected,
      });
      this.info = reply.info;
      this.external = false;
      this.fileStatus = null;
      const backup = backupPath(reply.backup);
      if (backup) this.notices.push(new LocalizedError("ui.diskBackup", { path: backup }).message);
      this.announce();
    });
  }

  /**
   * Shows the segment of a paged document that begins at `from`, with the
   * caret at its start; resolves once it is on screen. The segment left
   * keeps nothing unsent: whatever was typed in it while its changes were on
   * their way is sent too before its bounds move, since pending changes are
   * measured from them. Its undo history goes with it.
   */
  async goTo(from: number): Promise<void> {
    this.segments.beginMove();
    try {
      await this.flush();
      while (this.unsent) await this.flush();
      this.location = { ...this.location, sourceAnchor: 0, sourceHead: 0, sourceScroll: 0 };
      const shown = this.show(from);
      this.announce();
      await shown;
    } finally {
      // The strip's steps open again.
      if (this.segments.endMove()) this.announce();
    }
  }

  // Lets go of the segment on screen: the editor goes, and the one built for
  // the segment at `from` ends the wait this answers. An older wait ends here.
  private show(from: number): Promise<void> {
    const shown = this.segments.next();
    this.state = null;
    this.sourceView = null;
    this.offset = Math.max(0, from);
    this.end = this.offset;
    return shown;
  }

  /** Whether the bounds of the segment shown are known and no move to another is under way. */
  get settled(): boolean {
    return this.segments.settled;
  }

  /** Where the section before or after the loaded one begins (`Segments.pageStart`); null for a document that is not paged. */
  pageStart(direction: PageDirection): number | null {
    return this.info.paged === true ? this.segments.pageStart(direction, this.bounds()) : null;
  }

  /** Whether `at` (an offset of the whole text) lies in the segment loaded (`Segments.holds`); always for a document that is not paged. */
  holds(at: number): boolean {
    return this.info.paged !== true || this.segments.holds(at, this.bounds());
  }

  private bounds(): SegmentBounds {
    return { offset: this.offset, end: this.end, total: this.info.chars ?? 0 };
  }

  /** Shows the segment that holds `at` unless it is the one loaded; resolves once it is on screen. */
  async reach(at: number): Promise<void> {
    if (!this.holds(at)) await this.goTo(segmentStart(at));
  }

  /**
   * Puts the source view's caret at `at` (an offset of the whole text) and
   * gives it the focus, first showing the segment that holds it. An editor
   * still being built takes the caret when it is on screen.
   */
  async landAt(at: number): Promise<void> {
    this.pendingCaret = at;
    await this.reach(at);
    this.claimCaret();
  }

  /** Puts the caret asked for by `landAt` into the mounted editor; whether it was dealt with. */
  claimCaret(): boolean {
    return claims.claimCaret(this);
  }

  /** The source view turned wrapping and syntax colours off for very long lines, or on again. */
  noteLongLines(long: boolean): void {
    if (long === this.longLines) return;
    this.longLines = long;
    this.announce();
  }

  /** The editor on screen takes input: the document has finished opening here. Only the first call counts. */
  opened(): void {
    if (this.opening.ready !== 0 || this.lazy) return;
    this.opening = { ...this.opening, ready: performance.now() };
    this.announce();
  }

  /** The writing view spent `ms` reading the Markdown; counted only while the document is still opening. */
  noteReading(ms: number): void {
    if (this.opening.ready === 0) this.opening = { ...this.opening, parse: this.opening.parse + ms };
  }

  /** Told by the source view once its segment is on screen (or failed to load); a caret waiting for it lands. */
  segmentReady(): void {
    this.claimCaret();
    this.segments.release();
  }

  /** The file moved: the tab follows it. */
  moved(path: string): void {
    const name = path.split(/[\\/]/).pop() ?? path;
    this.info = { ...this.info, path, name };
    if (this.deferred) this.deferred = { ...this.deferred, path, name };
    this.announce();
  }

  /** Puts the caret into the mounted editor when one was asked for; whether it took it. */
  claimFocus(): boolean {
    return claims.claimFocus(this);
  }

  /** Goes to the heading anchor asked for before the editor existed; whether it was dealt with. */
  claimAnchor(): boolean {
    return claims.claimAnchor(this);
  }

  /**
   * Lands on the heading with `anchor` and gives the source view the focus;
   * false when the text shown has none. A paged document names its headings
   * over the whole text, which is read from the engine section by section, so
   * the answer comes later: the caret lands in the section that holds the
   * heading, and a missing one (or a text that could not be read) is said in
   * the document's notices.
   */
  revealAnchor(anchor: string): boolean {
    if (this.info.paged !== true) return this.sourceView?.revealAnchor(anchor) ?? false;
    const say = (message: string) => {
      if (this.closed) return;
      this.notices.push(message);
      this.announce();
    };
    void this.headingOffset(anchor)
      .then((at) => (at === null ? say(new LocalizedError("ui.anchorMissing", { anchor }).message) : this.closed ? undefined : this.landAt(at)))
      .catch((error) => say(errorMessage(error)));
    return true;
  }

  // Where the line of the heading with `anchor` begins in the engine's whole text, or null.
  private async headingOffset(anchor: string): Promise<number | null> {
    await this.flush();
    return headingOffset((from) => request<TextChunk>({ type: "chunk", id: this.info.id, from, length: CHUNK_UNITS }), anchor, () => this.closed);
  }

  /** Puts the caret on the line asked for before the editor existed; whether it was dealt with. */
  claimLine(): boolean {
    return claims.claimLine(this);
  }

  /** Something the shell shows of the session (the pasted-answer offer) came or went. */
  offerChanged(): void {
    this.announce();
  }

  /** The writer saw that the file's AI marks were dropped. */
  dismissAuthorshipCleared(): void {
    this.marks.cleared = false;
    this.announce();
  }

  dismissNotice(): void {
    this.notices = [];
    this.announce();
  }

  /** Listens for local changes; answers the unsubscribe. */
  subscribe(listener: SessionListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The tab closed: no more announcements, and a waiting segment is released. */
  dispose(): void {
    this.closed = true;
    this.projection?.destroy();
    this.projection = null;
    this.listeners.clear();
    this.sourceView = null;
    this.segments.release();
  }
}
