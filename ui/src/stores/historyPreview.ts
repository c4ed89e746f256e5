/**
 * The window's version preview: which version of which document is shown
 * over the editor, its text and its comparison with the document, the
 * blocks put back while it is open, and the one notice that offers to take
 * restores back. It has a subscription of its own, so stepping through
 * versions redraws only the history panel and the preview.
 *
 * Every answer is checked against the generation of the request that asked
 * and the version on show before it lands, so quick stepping never shows a
 * stale text or comparison; a restore sends the document's pending edits
 * first and checks the revision and the edit generation after the engine
 * prepared it, because the change's offsets are the engine's.
 */
import { formatMoment } from "../i18n/format";
import type { EditingSession, TargetView } from "../services/editingTarget";
import {
  compareVersion, prepareRestore, versionText,
  type AuthorshipSpan, type Comparison, type ComparisonBlock, type Restored, type Version,
} from "../services/history";
import { createStore, useStore, type Store } from "./store";

/** How many fetched versions the window keeps. */
export const FETCHED = 24;
/** How long the restore notice stays. */
export const NOTICE_MS = 8000;
/** How long a version must stay chosen before it is asked for (holding an arrow key asks only for where it rests). */
export const SETTLE_MS = 16;
/** Above this many blocks a preview opens with only the differences. */
export const LONG_DOCUMENT = 60;
/** How long another version takes to fade in. */
export const FADE_MS = 120;

/** The window event that asks the history panel to put the focus on the row on show. */
export const FOCUS_HISTORY = "kavelu:focus-history";

/** Whether a comparison opens with only the differences: a long document does. */
export function opensFolded(comparison: Comparison): boolean {
  return comparison.blocks.length > LONG_DOCUMENT;
}

/** What the preview needs of a document session. */
export interface PreviewSession extends EditingSession {
  readonly info: { readonly id: string; readonly revision?: number; readonly paged?: boolean };
  /** Raised by every change of the text in the window. */
  readonly generation: number;
  /** Edits not yet sent, and edits on their way. */
  readonly unsent: boolean;
  readonly sending: boolean;
  readonly projectionDirty: boolean;
  readonly closed: boolean;
}

export interface HistoryPreview {
  session: PreviewSession;
  /** The version on show. */
  version: Version;
  /** The list the arrows step through: the panel's, as filtered, newest first. */
  versions: readonly Version[];
  /** The text on screen: the version's once it arrived, until then the one shown before (null at first). */
  text: string | null;
  /** The version `text` is of. */
  textOf: number | null;
  /** The comparison of the text on screen with the document, or null while it is on its way. */
  comparison: Comparison | null;
  /** The start offsets, in the version's text, of the blocks put back while this preview is open. */
  restored: readonly number[];
}

export interface HistoryNotice {
  key: string;
  values: Record<string, string | number>;
  undo(): void;
  dismiss(): void;
}

export interface HistoryPreviewState {
  preview: HistoryPreview | null;
  notice: HistoryNotice | null;
  /** Raised whenever the history changed and the panel should list again. */
  listed: number;
  /** Raised by each new notice, to bring it to the front. */
  noticed: number;
}

type Report = (error: unknown) => void;

interface Fetched {
  session: PreviewSession;
  revision: number | undefined;
  generation: number;
  text: string;
  comparison: Comparison;
}

interface LastRestores {
  session: PreviewSession;
  view: TargetView;
  count: number;
  generation: number;
  opening: number;
}

/** What the store reaches outside itself; tests give their own. */
export interface PreviewDependencies {
  versionText(version: number): Promise<string>;
  compareVersion(id: string, version: number): Promise<Comparison>;
  prepareRestore(id: string, version: number, block?: number): Promise<Restored>;
  applyRestore(session: PreviewSession, change: NonNullable<Restored["change"]>, spans: readonly AuthorshipSpan[]): Promise<TargetView>;
  undoIn(session: PreviewSession, view: TargetView): boolean;
  moment(seconds: number): string;
}

export interface HistoryPreviewStore {
  readonly state: Store<HistoryPreviewState>;
  showVersion(session: PreviewSession, version: Version, versions: readonly Version[], report: Report): void;
  listedAgain(session: PreviewSession, versions: readonly Version[]): void;
  compareAgain(): Promise<Comparison | null>;
  closePreview(): void;
  historyChanged(): void;
  restoreBlock(block: ComparisonBlock, report: Report): Promise<void>;
  restoreWhole(report: Report): Promise<void>;
}

const idle = (session: PreviewSession) => !session.unsent && !session.sending && !session.projectionDirty;

/**
 * Restoring works in the code editor, which is not in the page's first script: its
 * module is fetched with the first restore. A restore's undo always follows it, so
 * the module is there by then.
 */
let editing: typeof import("../services/editingTarget") | null = null;

async function applyInView(...args: Parameters<PreviewDependencies["applyRestore"]>): Promise<TargetView> {
  editing ??= await import("../services/editingTarget");
  return editing.applyRestore(...args);
}

function undoInView(session: PreviewSession, view: TargetView): boolean {
  return editing?.undoIn(session, view) ?? false;
}

export function createHistoryPreview(given: Partial<PreviewDependencies> = {}): HistoryPreviewStore {
  const deps: PreviewDependencies = {
    versionText,
    compareVersion,
    prepareRestore,
    applyRestore: applyInView,
    undoIn: undoInView,
    moment: (seconds) => formatMoment(seconds),
    ...given,
  };
  const state = createStore<HistoryPreviewState>({ preview: null, notice: null, listed: 0, noticed: 0 });
  const patch = (part: Partial<HistoryPreviewState>) => state.set((s) => ({ ...s, ...part }));
  const setPreview = (change: (p: HistoryPreview) => HistoryPreview | null) => {
    const preview = state.get().preview;
    if (preview) patch({ preview: change(preview) });
  };

  let generation = 0;
  let compares = 0;
  let opening = 0;
  let settle: ReturnType<typeof setTimeout> | undefined;
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  let last: LastRestores | null = null;
  const cache = new Map<number, Fetched>();
  const inflight = new Map<number, { entry: Omit<Fetched, "text" | "comparison">; promise: Promise<Fetched> }>();

  const fresh = (entry: Omit<Fetched, "text" | "comparison">, session: PreviewSession) =>
    entry.session === session && entry.revision === session.info.revision && entry.generation === session.generation && idle(session);

  function cached(id: number, session: PreviewSession): Fetched | null {
    const entry = cache.get(id);
    return entry && fresh(entry, session) ? entry : null;
  }

  function keep(id: number, entry: Fetched): void {
    cache.delete(id);
    cache.set(id, entry);
    while (cache.size > FETCHED) cache.delete(cache.keys().next().value!);
  }

  /** A version's text and comparison: from the cache while it is valid, else asked for. */
  function fetchVersion(session: PreviewSession, id: number): Promise<Fetched> {
    const hit = cached(id, session);
    if (hit) return Promise.resolve(hit);
    const running = inflight.get(id);
    if (running && fresh(running.entry, session)) return running.promise;
    const promise = (async () => {
      await session.flush().catch(() => undefined);
      const asked = { session, revision: session.info.revision, generation: session.generation };
      const [text, comparison] = await Promise.all([deps.versionText(id), deps.compareVersion(session.info.id, id)]);
      const entry: Fetched = { ...asked, text, comparison };
      if (session.info.revision === asked.revision && session.generation === asked.generation) keep(id, entry);
      return entry;
    })();
    inflight.set(id, { entry: { session, revision: session.info.revision, generation: session.generation }, promise });
    const forget = () => {
      if (inflight.get(id)?.promise === promise) inflight.delete(id);
    };
    promise.then(forget, forget);
    return promise;
  }

  const onShow = (session: PreviewSession, id: number) => {
    const preview = state.get().preview;
    return preview !== null && preview.session === session && preview.version.id === id;
  };

  function land(asked: number, session: PreviewSession, version: Version, entry: Fetched): void {
    if (asked !== generation || !onShow(session, version.id)) return;
    setPreview((p) => ({ ...p, text: entry.text, textOf: version.id, comparison: entry.comparison }));
    const { versions } = state.get().preview!;
    const index = versions.findIndex((v) => v.id === version.id);
    for (const neighbour of [versions[index + 1], versions[index - 1]]) {
      if (index >= 0 && neighbour) fetchVersion(session, neighbour.id).catch(() => undefined);
    }
  }

  function showVersion(session: PreviewSession, version: Version, versions: readonly Version[], report: Report): void {
    const before = state.get().preview;
    const sameDocument = before !== null && before.session === session;
    if (!sameDocument) opening++;
    const again = sameDocument && before.version.id === version.id;
    patch({
      preview: {
        session,
        version,
        versions,
        text: sameDocument ? before.text : null,
        textOf: sameDocument ? before.textOf : null,
        comparison: again ? before.comparison : null,
        restored: again ? before.restored : [],
      },
    });
    const asked = ++generation;
    if (settle !== undefined) clearTimeout(settle);
    settle = undefined;
    const hit = cached(version.id, session);
    if (hit) {
      land(asked, session, version, hit);
      return;
    }
    settle = setTimeout(() => {
      settle = undefined;
      if (asked !== generation) return;
      fetchVersion(session, version.id).then(
        (entry) => land(asked, session, version, entry),
        (error) => {
          if (asked === generation) report(error);
        },
      );
    }, SETTLE_MS);
  }

  function listedAgain(session: PreviewSession, versions: readonly Version[]): void {
    setPreview((p) => (p.session !== session ? p : { ...p, versions, version: versions.find((v) => v.id === p.version.id) ?? p.version }));
  }

  /** The comparison of a version with the document as the engine now holds it, after the pending edits. */
  async function compare(session: PreviewSession, id: number): Promise<Comparison> {
    await session.flush();
    return deps.compareVersion(session.info.id, id);
  }

  async function compareAgain(): Promise<Comparison | null> {
    const preview = state.get().preview;
    if (!preview) return null;
    const asked = { generation, compare: ++compares };
    const comparison = await compare(preview.session, preview.version.id);
    if (asked.generation === generation && asked.compare === compares && onShow(preview.session, preview.version.id)) {
      setPreview((p) => ({ ...p, comparison }));
    }
    return comparison;
  }

  function closePreview(): void {
    generation++;
    if (settle !== undefined) clearTimeout(settle);
    settle = undefined;
    if (state.get().preview) patch({ preview: null });
  }

  function historyChanged(): void {
    patch({ listed: state.get().listed + 1 });
  }

  /**
   * The restore both buttons share, in at most two attempts: the pending edits
   * go first; the block is found again in a fresh comparison by its start in
   * the version's text; the engine's change is applied only when neither the
   * revision nor the edit generation moved meanwhile. Answers the view the
   * change went into, or null when nothing was applied.
   */
  async function restore(preview: HistoryPreview, block?: ComparisonBlock): Promise<TargetView | null> {
    const { session, version } = preview;
    for (let attempt = 0; attempt < 2; attempt++) {
      await session.flush();
      const revision = session.info.revision;
      const edits = session.generation;
      let index: number | undefined;
      if (block) {
        const start = block.oldRange![0];
        const comparison = onShow(session, version.id) ? await compareAgain() : await compare(session, version.id);
        index = (comparison?.blocks ?? []).findIndex((b) => (b.status === "removed" || b.status === "changed") && b.oldRange?.[0] === start);
        if (index < 0) return null;
      }
      const answer = await deps.prepareRestore(session.info.id, version.id, index);
      const moved =
        answer.revision !== session.info.revision || session.info.revision !== revision || session.generation !== edits || !idle(session);
      if (moved) continue;
      if (!answer.change) return null;
      return deps.applyRestore(session, answer.change, answer.authorship ?? []);
    }
    return null;
  }

  function raiseNotice(key: string, values: Record<string, string | number>): void {
    if (noticeTimer !== undefined) clearTimeout(noticeTimer);
    const notice: HistoryNotice = {
      key,
      values,
      undo: () => {
        dismiss(notice);
        takeBack();
      },
      dismiss: () => dismiss(notice),
    };
    patch({ notice, noticed: state.get().noticed + 1 });
    noticeTimer = setTimeout(() => dismiss(notice), NOTICE_MS);
  }

  function dismiss(notice: HistoryNotice): void {
    if (state.get().notice !== notice) return;
    if (noticeTimer !== undefined) clearTimeout(noticeTimer);
    noticeTimer = undefined;
    patch({ notice: null });
  }

  // Every restore counted, while nothing else was typed; else the last one step.
  function takeBack(): void {
    const restores = last;
    last = null;
    if (!restores || restores.session.closed) return;
    const steps = restores.session.generation === restores.generation ? restores.count : 1;
    for (let i = 0; i < steps; i++) if (!deps.undoIn(restores.session, restores.view)) break;
  }

  async function restoreBlock(block: ComparisonBlock, report: Report): Promise<void> {
    const preview = state.get().preview;
    if (!preview || !block.oldRange) return;
    const { session, version } = preview;
    const start = block.oldRange[0];
    const inOpening = opening;
    try {
      const view = await restore(preview, block);
      if (!view) return;
      if (onShow(session, version.id)) setPreview((p) => (p.restored.includes(start) ? p : { ...p, restored: [...p.restored, start] }));
      const count = last && last.session === session && last.view === view && last.opening === inOpening ? last.count + 1 : 1;
      last = { session, view, count, generation: session.generation, opening: inOpening };
      raiseNotice("ui.historyRestoredBlocks", { count });
      historyChanged();
      if (onShow(session, version.id)) await compareAgain();
    } catch (error) {
      report(error);
    }
  }

  async function restoreWhole(report: Report): Promise<void> {
    const preview = state.get().preview;
    if (!preview) return;
    const { session, version } = preview;
    try {
      const view = await restore(preview);
      if (state.get().preview?.session === session) closePreview();
      if (!view) return;
      last = { session, view, count: 1, generation: session.generation, opening };
      raiseNotice("ui.historyRestoredWhole", { time: deps.moment(version.at) });
      historyChanged();
    } catch (error) {
      report(error);
    }
  }

  return { state, showVersion, listedAgain, compareAgain, closePreview, historyChanged, restoreBlock, restoreWhole };
}

/** The preview of this window. */
export const historyPreview = createHistoryPreview();

/** The window's preview state, re-rendering the caller on every change of it. */
export function useHistoryPreview(): HistoryPreviewState {
  return useStore(historyPreview.state);
}
