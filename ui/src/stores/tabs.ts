/**
 * The window's tabs: each a document session, opened, selected, saved and
 * closed through these operations. The store sends a session's changes 250
 * ms after the writer's last one and, every `autosaveMs`, saves the changed
 * documents that have a file. Failures are reported as the window's error,
 * except where an operation answers whether it succeeded.
 */
import { choosePath, request } from "../services/bridge";
import { errorMessage, LocalizedError } from "../services/errors";
import { t } from "../i18n/translate";
import { DocumentSession, type PageDirection } from "../session/documentSession";
import type { Change, DocumentInfo } from "../session/documentInfo";
import { insertBeside, nextAfterClose, tabForDigit } from "../session/tabOrder";
import { savePathFor } from "../session/savePath";
import type { ViewMode } from "../services/settings";
import type { TabSnapshot } from "../session/tabSnapshot";
import { askConfirm, askDiscard } from "./questions";
import { clearError, patch, quietlyUnavailable, report, workspace, type Recent, type Recovery } from "./workspaceState";

/** How long the window waits after the writer's last change before sending it. */
export const FLUSH_DELAY_MS = 250;
/**
 * However often the writer changes the text, a change is sent no later than this
 * after the first unsent one: what the page has not sent is lost with it should its
 * web process end.
 */
export const FLUSH_LATEST_MS = 1000;
/** How many closed tabs can be reopened. */
export const CLOSED_KEPT = 20;
/** How many animation frames a tab keeps trying to take the caret or its anchor while its editor is drawn. */
const CLAIM_FRAMES = 8;

const closedTabs: TabSnapshot[] = [];
const closing = new Set<string>();
let linkedFrom: { child: string; parent: string } | null = null;
let flushTimer: ReturnType<typeof setTimeout> | undefined;
/** When the changes waiting for the flush timer are sent at the latest (ms since the epoch). */
let flushDue: number | undefined;

/** The tab with this key, or null. */
export function findSession(key: string | null | undefined): DocumentSession | null {
  return workspace.get().sessions.find((s) => s.key === key) ?? null;
}

/** The selected tab, or null. */
export function activeSession(): DocumentSession | null {
  return findSession(workspace.get().activeKey);
}

function sessionChanged(): void {
  const state = workspace.get();
  patch({ sessions: [...state.sessions], version: state.version + 1 });
}

// Only the writer's changes start the wait: a failed send is retried by the
// next change or autosave round, not by a timer of its own.
function scheduleFlush(): void {
  const now = Date.now();
  flushDue ??= now + FLUSH_LATEST_MS;
  if (flushTimer !== undefined) clearTimeout(flushTimer);
  flushTimer = setTimeout(() => {
    flushTimer = undefined;
    flushDue = undefined;
    for (const session of workspace.get().sessions) {
      if (session.unsent) session.flush().catch(report);
    }
  }, Math.max(0, Math.min(FLUSH_DELAY_MS, flushDue - now)));
}

function track(session: DocumentSession): DocumentSession {
  session.subscribe(scheduleFlush);
  return session;
}

function newSession(info: DocumentInfo, mode: ViewMode): DocumentSession {
  return track(new DocumentSession(info, mode, sessionChanged));
}

/**
 * Whether a document coming forward may take the keyboard: nothing holds it (the
 * focus is on the page body), or what it replaces does: the text of the document
 * in front, or the welcome screen shown while there was none.
 */
function keyboardFree(): boolean {
  if (typeof document === "undefined") return false;
  const holder = document.activeElement;
  return !holder || holder === document.body || !!holder.closest(".cm-content, .ProseMirror, .welcome");
}

/** Has the tab take the caret once its editor is drawn, when nothing else wants the keyboard. */
function claimWhenFree(session: DocumentSession | null): void {
  if (!session || !keyboardFree()) return;
  session.pendingFocus = true;
  claimSoon(() => session.claimFocus());
}

/** Tries `claim` now and on the next few animation frames until it succeeds. */
function claimSoon(claim: () => boolean): void {
  let tries = 0;
  const attempt = () => {
    if (claim() || ++tries > CLAIM_FRAMES) return;
    requestAnimationFrame(attempt);
  };
  attempt();
}

/**
 * Shows a document the engine opened: the tab that already holds it (same id
 * or path) comes forward, else a new tab goes right after `beside` or at the
 * end. Answers the tab.
 */
export function add(info: DocumentInfo, beside: string | null = null): DocumentSession {
  const state = workspace.get();
  const existing = state.sessions.find((s) => s.info.id === info.id || (info.path !== null && s.info.path === info.path));
  if (existing) {
    if (existing.lazy) existing.activate(info).catch(report);
    patch({ activeKey: existing.key });
    return existing;
  }
  const session = newSession(info, state.settings.mode);
  const besideKnown = beside !== null && state.sessions.some((s) => s.key === beside);
  patch({ sessions: insertBeside(state.sessions, session, besideKnown ? (s) => s.key === beside : null), activeKey: session.key });
  if (besideKnown) linkedFrom = { child: session.key, parent: beside };
  return session;
}

async function refreshRecent(): Promise<void> {
  try {
    const recent = await request<Recent[]>({ type: "recent" });
    if (Array.isArray(recent)) patch({ recent });
  } catch (error) {
    if (!quietlyUnavailable(error)) report(error);
  }
}

const otherWindow = (error: unknown) => (error as { code?: string } | null)?.code === "OtherWindow";

/**
 * Opens a file as a tab (or brings its tab forward), right after `beside`
 * when given. A document another window holds is left to that window.
 * Answers the tab, or null when another window took it.
 */
export async function openPath(path: string, beside: string | null = null): Promise<DocumentSession | null> {
  let info: DocumentInfo;
  try {
    info = await request<DocumentInfo>({ type: "open", path });
  } catch (error) {
    if (otherWindow(error)) return null;
    throw error;
  }
  const session = add(info, beside);
  claimWhenFree(session);
  void refreshRecent();
  return session;
}

/** Opens a file beside the selected tab and lands on the heading `anchor` names. */
export async function openAt(path: string, anchor?: string): Promise<void> {
  const session = await openPath(path, workspace.get().activeKey);
  if (!session) return;
  if (anchor) {
    session.pendingAnchor = anchor;
    claimSoon(() => session.claimAnchor());
  }
}

/**
 * Puts the caret on `line` (from 1, counted in the whole document) once the
 * source view shows it (the tab in front unless another is named). In a
 * paged document the engine names where the line begins and the segment that
 * holds it is shown first, after what was typed in the one it leaves is sent.
 */
export async function goToSourceLine(line: number, session: DocumentSession | null = activeSession()): Promise<void> {
  if (!session) return;
  session.pendingLine = line;
  if (session.info.paged === true) {
    await session.flush();
    const { from } = await request<{ from: number }>({ type: "locate", id: session.info.id, line });
    await session.reach(from);
  }
  claimSoon(() => session.claimLine());
}

/** Opens a file in the source view with the caret on `line` (from 1, counted in the whole document). */
export async function showInSource(path: string, line: number): Promise<void> {
  const session = await openPath(path);
  if (!session) return;
  session.mode = "source";
  sessionChanged();
  await goToSourceLine(line, session);
}

/** How long a line asked for in the writing view waits for the source text behind it to be drawn. */
const LINE_WAIT_MS = 3000;

/**
 * Opens a file at `line` (from 1, counted in the whole document) in the view
 * its tab shows, as a workspace search hit does: in the writing view the
 * caret goes to that line's words there, found as a switch from the source
 * view finds them (the line is put in the source text behind it first, which
 * takes no keyboard); in the source view, split view or a document only the
 * source view shows, the source view lands on the line.
 */
export async function openAtLine(path: string, line: number): Promise<void> {
  const session = await openPath(path);
  if (!session) return;
  const carry = modeCarry;
  if (session.mode !== "writing" || session.info.kind === "text" || session.info.paged === true || !carry) {
    await goToSourceLine(line, session);
    return;
  }
  const started = Date.now();
  const attempt = () => {
    if (session.closed || session.mode !== "writing" || Date.now() - started > LINE_WAIT_MS) return;
    const source = session.sourceView;
    if (!source) {
      requestAnimationFrame(attempt);
      return;
    }
    source.selectLine(line - session.startLine + 1);
    stopCarry?.();
    stopCarry = carry.arriving(session, { from: "source", reading: 0, scroll: { top: 0, limit: 0 }, caretShown: true } as never);
    session.pendingFocus = true;
    claimSoon(() => session.claimFocus());
  };
  attempt();
}

/**
 * Shows the section after (or before) the one on screen of the paged
 * document in front, with the caret at its start; its edits are sent first.
 * Nothing at either end, while a section is on its way, or for a document
 * shown whole.
 */
export async function page(direction: PageDirection): Promise<void> {
  const session = activeSession();
  const start = session?.pageStart(direction) ?? null;
  if (!session || start === null) return;
  session.pendingFocus = true;
  await session.goTo(start);
}

/** Selects the tab Ctrl (Command on a Mac) with `digit` names: 1 to 8 by place, 9 the last. */
export function selectByDigit(digit: number): void {
  const { sessions } = workspace.get();
  const index = tabForDigit(sessions.length, digit);
  if (index !== null) void select(sessions[index]!.key);
}

/** Opens a new untitled document as a tab with the caret in it; answers its key. */
export async function createDocument(text = ""): Promise<string> {
  const session = add(await request<DocumentInfo>({ type: "openUntitled", text }));
  session.pendingFocus = true;
  claimSoon(() => session.claimFocus());
  return session.key;
}

/** Restores a recovered document as a tab. */
export async function recover(id: string): Promise<void> {
  const info = await request<DocumentInfo>({ type: "recover", id });
  patch({ recoveries: workspace.get().recoveries.filter((r) => r.id !== id) });
  const session = add(info);
  if (info.unreadChanges === true) session.notices.push(new LocalizedError("ui.recoveryCut").message);
}

/**
 * Brings a tab forward: the current one sends its changes first (a failure
 * is reported but does not hold the writer there); a lazy target opens, and
 * when it cannot, the selection stays.
 */
export async function select(key: string): Promise<void> {
  const target = findSession(key);
  if (!target) return;
  const current = activeSession();
  if (current && current !== target) current.flush().catch(report);
  try {
    await target.activate();
  } catch (error) {
    report(error);
    return;
  }
  if (linkedFrom && linkedFrom.child !== key) linkedFrom = null;
  patch({ activeKey: key });
}

/** Selects the next tab (or the previous one), wrapping round; nothing with fewer than two. */
export function cycleSession(backwards = false): void {
  const { sessions, activeKey } = workspace.get();
  if (sessions.length < 2) return;
  const index = sessions.findIndex((s) => s.key === activeKey);
  const next = sessions[(index + (backwards ? -1 : 1) + sessions.length) % sessions.length]!;
  void select(next.key).then(() => {
    next.pendingFocus = true;
    claimSoon(() => next.claimFocus());
  });
}

/** Moves the first key's tab to the place the second key's tab has. */
export function reorder(from: string, to: string): void {
  const sessions = [...workspace.get().sessions];
  const source = sessions.findIndex((s) => s.key === from);
  const target = sessions.findIndex((s) => s.key === to);
  if (source < 0 || target < 0 || source === target) return;
  const [moved] = sessions.splice(source, 1);
  sessions.splice(target, 0, moved!);
  patch({ sessions });
}

/** What of a tab others may change: its view, its engine record and what is known of its file. */
export type SessionPatch = Partial<Pick<DocumentSession, "mode" | "readOnly" | "readOnlyFromFile" | "info" | "external" | "fileStatus" | "error">>;

/** Changes a tab's mode, read-only flags, engine record or file state. */
export function updateSession(key: string, part: SessionPatch): void {
  const session = findSession(key);
  if (!session) return;
  Object.assign(session, part);
  sessionChanged();
}

/**
 * What carries the reading place across a switch between the writing view
 * and the source view: `leaving` measures the view being left while it is
 * still on screen, `arriving` places the view switched to and answers a way
 * to stop. The writing view registers it; the store only calls it.
 */
export interface ModeCarry {
  leaving(session: DocumentSession, side: "writing" | "source"): unknown;
  arriving(session: DocumentSession, carried: never): () => void;
}

let modeCarry: ModeCarry | null = null;
let stopCarry: (() => void) | null = null;

/** Registers the carry between the single views, or none. */
export function setModeCarry(carry: ModeCarry | null): void {
  modeCarry = carry;
}

const single = (mode: ViewMode): mode is "writing" | "source" => mode === "writing" || mode === "source";

/**
 * Shows a tab in another mode; its changes are sent first. Between the
 * writing view and the source view alone the reading place goes along: a
 * switch into or out of split view carries nothing (it lines itself up).
 */
export function switchMode(key: string, mode: ViewMode, shown: ViewMode = findSession(key)?.mode ?? mode): void {
  const session = findSession(key);
  if (!session) return;
  const next = session.info.kind === "text" ? "source" : mode;
  // The writing view's pending edits reach the text first, so the map the carry reads is current.
  session.projection?.commit();
  session.flush().catch(report);
  let carried: unknown = null;
  if (modeCarry && single(shown) && single(next) && shown !== next) {
    try {
      carried = modeCarry.leaving(session, shown);
    } catch {
      carried = null;
    }
  }
  updateSession(key, { mode: next });
  stopCarry?.();
  stopCarry = null;
  if (carried && modeCarry) stopCarry = modeCarry.arriving(session, carried as never);
}

/** Takes a document's save conflict off the screen, when that is the error on show. */
export function clearConflict(id: string): void {
  if (workspace.get().errorId === `conflict:${id}`) clearError();
}

/** What `prepareAssets` answers: link changes against `revision`, and the pictures it did not find. */
interface PreparedAssets {
  revision: number;
  changes: Change[];
  warnings: unknown[];
}

/**
 * Before a save to another folder (or a first save), has the engine copy the
 * document's local pictures beside `path` and points the links at the copies
 * as one edit. Refuses with "ui.assetStale" when the writer typed meanwhile and
 * with "ui.assetPaged" when the changes fall in a text shown in sections; the
 * pictures not found become one notice.
 */
export async function carryAssets(session: DocumentSession, path: string): Promise<void> {
  if (session.info.kind === "text" || session.info.path === path) return;
  await session.flush();
  const generation = session.generation;
  const prepared = await request<PreparedAssets>({
    type: "prepareAssets", id: session.info.id, revision: session.info.revision ?? 0, path,
  });
  if (session.generation !== generation || prepared.revision !== (session.info.revision ?? 0)) {
    throw new LocalizedError("ui.assetStale");
  }
  if (prepared.changes.length > 0) {
    if (session.info.paged === true) throw new LocalizedError("ui.assetPaged");
    await session.applyEdit(prepared.changes);
  }
  if (prepared.warnings.length > 0) {
    session.notices.push(prepared.warnings.map((warning) => errorMessage(warning)).join("\n"));
  }
}

let showDifference: ((key: string) => void) | null = null;

/**
 * Registers what shows a tab's difference with its file on disk, or none.
 * The window root owns that dialog; the store only asks for it.
 */
export function setDifferenceOpener(open: ((key: string) => void) | null): void {
  showDifference = open;
}

/** What `status` answers of a document's file. */
interface DiskStatus {
  state: string;
  external: boolean;
  token: string;
  message: unknown;
}

const conflicted = (error: unknown) => (error as { code?: string } | null)?.code === "Conflict";

// The file changed since the recovery was recorded: nothing is written, and the
// difference opens as for any change on disk; its notice stays once it is closed.
async function compareRecovered(session: DocumentSession): Promise<void> {
  const status = await request<DiskStatus>({ type: "status", id: session.info.id });
  updateSession(session.key, { fileStatus: status, external: status.external });
  showDifference?.(session.key);
}

/**
 * Saves a recovered document to the file it came from. When the file is as
 * it was when the recovery was recorded, it is written after one
 * confirmation; when it changed, the difference with it opens instead. Answers
 * whether the document ended on disk.
 */
async function saveRecovered(session: DocumentSession, origin: string): Promise<boolean> {
  await session.flush();
  const status = await request<DiskStatus>({ type: "status", id: session.info.id });
  if (status.state === "changed") {
    await compareRecovered(session);
    return false;
  }
  if (!(await askConfirm(session.title, t("ui.saveRecoveredTo", { path: origin }), t("ui.save")))) return false;
  try {
    await session.save(origin);
    return true;
  } catch (error) {
    // Changed between the look and the save: the engine refused to write.
    if (!conflicted(error)) throw error;
    await compareRecovered(session);
    return false;
  }
}

/**
 * Saves a tab: in place, or through the save dialog when it has no file or
 * `saveAs` is asked. A recovered document without a file is saved to the file
 * it came from. Answers whether the document ended on disk; a failure is
 * reported (a `Conflict` as that document's standing notice).
 */
export async function save(key: string, saveAs = false): Promise<boolean> {
  const session = findSession(key);
  if (!session) return false;
  try {
    await session.activate();
    const origin = session.info.path ? null : session.info.recoveredFrom ?? null;
    if (origin && !saveAs) {
      const saved = await saveRecovered(session, origin);
      if (saved) void refreshRecent();
      return saved;
    }
    let path: string | null = null;
    if (!session.info.path || saveAs) {
      if (!session.info.path) await session.flush().catch(() => undefined);
      path = await choosePath({ directory: false, save: true, suggested: savePathFor(session), kind: session.info.kind, title: t("ui.saveAs") });
      if (!path) return false;
      await carryAssets(session, path);
    }
    await session.save(path);
    clearConflict(session.info.id);
    void refreshRecent();
    return true;
  } catch (error) {
    report(error, session.info.id);
    return false;
  }
}

/**
 * Writes a document whose file was deleted on disk back under the same name, as the
 * writer asks once told; false (the failure reported) when it cannot.
 */
export async function saveAgain(key: string): Promise<boolean> {
  const session = findSession(key);
  const path = session?.info.path;
  if (!session || !path) return false;
  try {
    await session.save(path);
    clearConflict(session.info.id);
    void refreshRecent();
    return true;
  } catch (error) {
    report(error, session.info.id);
    return false;
  }
}

function remember(session: DocumentSession): void {
  closedTabs.push({ ...session.snapshot(), recoveryId: null });
  if (closedTabs.length > CLOSED_KEPT) closedTabs.shift();
}

function removeTab(session: DocumentSession): void {
  const state = workspace.get();
  const strip = state.sessions.map((s) => s.key);
  const sessions = state.sessions.filter((s) => s !== session);
  let activeKey = state.activeKey;
  if (activeKey === session.key) {
    const parent = linkedFrom?.child === session.key ? linkedFrom.parent : null;
    activeKey = parent && sessions.some((s) => s.key === parent) ? parent : nextAfterClose(strip, session.key);
  }
  if (linkedFrom?.child === session.key || linkedFrom?.parent === session.key) linkedFrom = null;
  patch({ sessions, activeKey });
}

/**
 * Closes a tab. With unsaved work, and unless `decided`, the writer is asked
 * first: cancel keeps the tab, save keeps it unless the save ends on disk.
 * Answers whether the tab closed; a tab already closing is not closed twice.
 */
export async function close(key: string, decided = false): Promise<boolean> {
  const session = findSession(key);
  if (!session || closing.has(key)) return false;
  closing.add(key);
  try {
    await session.flush().catch(() => undefined);
    if (!findSession(key)) return false;
    if (session.dirty && !decided) {
      const answer = await askDiscard(t("ui.closeUnsaved", { name: session.title }), t("ui.save"));
      if (answer === "cancel") return false;
      if (answer === "save" && !(await save(key))) return false;
    }
    remember(session);
    if (!session.lazy) {
      await request({ type: "close", id: session.info.id, discard: true }).catch((error) => {
        if (!quietlyUnavailable(error)) report(error);
      });
    }
    session.dispose();
    removeTab(session);
    return true;
  } finally {
    closing.delete(key);
  }
}

/**
 * Asks once about several tabs with unsaved work (`many` is the question for
 * more than one); answers "discard" when nothing needs saving, "cancel" when
 * the writer kept them or a save did not end on disk.
 */
export async function settleUnsaved(sessions: readonly DocumentSession[]): Promise<"saved" | "discard" | "cancel"> {
  const unsaved = sessions.filter((s) => s.dirty);
  if (unsaved.length === 0) return "discard";
  const answer =
    unsaved.length === 1
      ? await askDiscard(t("ui.closeUnsaved", { name: unsaved[0]!.title }), t("ui.save"))
      : await askDiscard(t("ui.unsavedMany", { count: unsaved.length }), t("ui.saveAll"));
  if (answer !== "save") return answer;
  for (const session of unsaved) if (!(await save(session.key))) return "cancel";
  return "saved";
}

/** Closes several tabs, bringing the kept one forward first; asks once when several have unsaved work. */
export async function closeMany(keys: readonly string[], keep: string): Promise<void> {
  const targets = keys.map(findSession).filter((s): s is DocumentSession => s !== null);
  await Promise.all(targets.map((s) => s.flush().catch(() => undefined)));
  let decided = false;
  if (targets.filter((s) => s.dirty).length > 1) {
    if ((await settleUnsaved(targets)) === "cancel") return;
    decided = true;
  }
  await select(keep);
  for (const session of targets) await close(session.key, decided);
}

/** Reopens the most recently closed tab that has a file. */
export async function reopen(): Promise<void> {
  const last = closedTabs.pop();
  if (last?.path) await openPath(last.path);
}

/** The tabs kept for reopening, oldest first. */
export function closedTabSnapshots(): readonly TabSnapshot[] {
  return closedTabs;
}

const readOnlyFile = (status: unknown) =>
  status === "readonly" || (status as { state?: string } | null)?.state === "readonly";

let autosaving = false;

/**
 * One autosave round over the open tabs: sends what waits, then saves each
 * document that has a file and unsaved work, unless it changed outside, its
 * last send failed or its file is read-only. Stops at the first failure,
 * which is reported. A round asked while one runs is skipped.
 */
export async function autosavePass(): Promise<void> {
  if (autosaving) return;
  autosaving = true;
  let current: DocumentSession | null = null;
  try {
    const { settings, sessions } = workspace.get();
    for (const session of sessions) {
      if (session.lazy || session.closed) continue;
      current = session;
      if (session.unsent) await session.flush();
      const wanted = settings.autosave && session.info.path !== null && session.dirty;
      if (wanted && !session.external && session.error === null && !readOnlyFile(session.fileStatus)) {
        await session.save();
        clearConflict(session.info.id);
      }
    }
  } catch (error) {
    report(error, current?.info.id);
  } finally {
    autosaving = false;
  }
}

/**
 * Brings back the tabs of the last window session as lazy tabs: nothing is
 * read until a tab is shown. A tab keeps its recovery only when that recovery
 * is still offered. Answers the key to select.
 */
export function restoreTabs(tabs: readonly TabSnapshot[], active: string, recoveries: readonly Recovery[]): string | null {
  const offered = new Set(recoveries.map((r) => r.id));
  const sessions = tabs
    .filter((tab) => tab.path !== null || (tab.recoveryId !== null && offered.has(tab.recoveryId)))
    .map((tab) => track(DocumentSession.restore({ ...tab, recoveryId: tab.recoveryId && offered.has(tab.recoveryId) ? tab.recoveryId : null }, sessionChanged)));
  const selected = sessions.find((s) => s.key === active) ?? sessions[0] ?? null;
  const used = new Set(tabs.map((tab) => tab.recoveryId).filter((id): id is string => !!id));
  patch({ sessions, activeKey: selected?.key ?? null, recoveries: recoveries.filter((r) => !used.has(r.id)) });
  claimWhenFree(selected);
  return selected?.key ?? null;
}

/** Forgets every tab and timer (tests, page teardown). */
export function resetTabs(): void {
  if (flushTimer !== undefined) clearTimeout(flushTimer);
  flushTimer = undefined;
  flushDue = undefined;
  for (const session of workspace.get().sessions) session.dispose();
  closedTabs.length = 0;
  closing.clear();
  linkedFrom = null;
  autosaving = false;
}
