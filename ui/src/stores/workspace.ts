/**
 * The window's workspace store: its settings copy, tabs, recent items,
 * recoveries, the question and the error on screen and the rail's state,
 * with the window's start, its timers and its closing. The frame reads it
 * through `useWorkspace`; every action it runs reports its failure here
 * rather than throwing. The tab operations live in `tabs.ts` and are given
 * from here too.
 */
import { onMac, request, windowLabel } from "../services/bridge";
import { errorMessage, LocalizedError } from "../services/errors";
import { keyNames } from "../services/keyboard";
import { closeNativeWindow, onWindowClose, reloadReason } from "../services/window";
import { drainOpenedFiles, queuedFolder, SessionPersistence, type PersistedSession, type WindowSnapshot } from "./persistence";
import { defaultSettings, onSettingsChanged, publishSettings, type Settings, type ViewMode } from "../services/settings";
import { changeLanguage } from "../i18n/catalog";
import type { DocumentInfo } from "../session/documentInfo";
import { useStore } from "./store";
import { resetQuestions } from "./questions";
import { loadThemes } from "./themes";
import { activeSession, autosavePass, openPath, resetTabs, restoreTabs, selectByDigit, settleUnsaved } from "./tabs";
import {
  patch, quietlyUnavailable, report, resetState, SIDEBAR_KEY, workspace,
  type Recent, type Recovery, type SidebarPanel, type WorkspaceState,
} from "./workspaceState";

export type { DocumentInfo } from "../session/documentInfo";
export * from "./workspaceState";
export * from "./tabs";
export { answerConfirm, answerDiscard, type DiscardAnswer } from "./questions";
export { loadThemes, startThemes } from "./themes";

/**
 * What the shell draws of one tab. Every tab of the store is a document
 * session, which gives at least this; the shell's components take only this
 * much so they can be drawn from plain records.
 */
export interface DocumentSession {
  readonly key: string;
  readonly info: DocumentInfo;
  readonly title: string;
  readonly dirty: boolean;
  readonly mode: ViewMode;
  readonly readOnly: boolean;
  /** The failure of the last sending of edits, if any. */
  readonly error: unknown;
  readonly savedAt: number | null;
  /** What a save or a reload left to say (pictures not carried, backups kept), until dismissed. */
  readonly notices?: readonly string[];
  dismissNotice?(): void;
  /** The file a recovered document came from, while the writer is to be told it is not saved there. */
  readonly recoveredNotice?: string | null;
  dismissRecoveredNotice?(): void;
  /** The source view turned wrapping and syntax colours off for very long lines. */
  readonly longLines?: boolean;
  /** How opening went in this window (page-clock ms); `ready` is 0 until the editor on screen took input. */
  readonly opening?: { readonly start: number; readonly parse: number; readonly ready: number };
}

let settingsChain: Promise<unknown> = Promise.resolve();

/**
 * Merges a partial record into the window's settings at once, then (after any
 * earlier change) stores the whole record and tells the other windows. The
 * engine's refusal rejects; the window's copy is not rolled back.
 */
export function configure(part: Partial<Settings>): Promise<void> {
  const settings = { ...workspace.get().settings, ...part };
  patch({ settings });
  const sent = settingsChain.then(async () => {
    const whole = workspace.get().settings;
    await request({ type: "configure", settings: whole });
    await publishSettings(whole);
  });
  settingsChain = sent.catch(() => undefined);
  return sent;
}

/** Opens or closes the rail; the choice is shared by every window through local storage. */
export function setSidebarOpen(open: boolean): void {
  try {
    localStorage.setItem(SIDEBAR_KEY, open ? "open" : "closed");
  } catch {
    // Private storage: the choice lasts for this window only.
  }
  patch({ sidebarOpen: open });
}

export function setSidebarPanel(sidebar: SidebarPanel): void {
  patch({ sidebar });
}

/** Takes down the notice that the page was loaded again. */
export function dismissReloaded(): void {
  patch({ reloaded: false });
}

/** Forgets the window's recoveries, or one of them. */
export function dropRecovery(id?: string): void {
  patch({ recoveries: id ? workspace.get().recoveries.filter((r) => r.id !== id) : [] });
}

// The engine answers this window's stored snapshot (or the list of all of them), or nothing.
function savedWindow(reply: unknown): WindowSnapshot | null {
  const list = Array.isArray(reply) ? reply : reply ? [reply] : [];
  const windows = list.filter((w): w is WindowSnapshot => typeof w === "object" && w !== null && Array.isArray((w as WindowSnapshot).tabs));
  return windows.find((w) => w.id === windowLabel()) ?? (Array.isArray(reply) ? null : windows[0] ?? null);
}

let stopListening: (() => void) | null = null;

/**
 * Reads what the window starts with (settings, recent items, recoveries and
 * its saved session), applies the language before anything is drawn, brings
 * back the saved tabs when the settings ask for it (only the selected one is
 * opened), then becomes ready. A kind the engine does not answer yet leaves
 * its part at the default. (The page entry has already told the engine the
 * window is up.)
 */
export async function startWorkspace(): Promise<void> {
  const [settings, recent, recoveries, saved] = await Promise.allSettled([
    request<Settings>({ type: "settings" }),
    request<Recent[]>({ type: "recent" }),
    request<Recovery[]>({ type: "recoveries" }),
    request({ type: "windowSession" }),
  ]);
  const next: Partial<WorkspaceState> = {};
  const failures: unknown[] = [];
  if (settings.status === "fulfilled" && settings.value) next.settings = { ...defaultSettings, ...settings.value };
  else if (settings.status === "rejected") failures.push(settings.reason);
  if (recent.status === "fulfilled" && Array.isArray(recent.value)) next.recent = recent.value;
  else if (recent.status === "rejected") failures.push(recent.reason);
  if (recoveries.status === "fulfilled" && Array.isArray(recoveries.value)) next.recoveries = recoveries.value;
  else if (recoveries.status === "rejected") failures.push(recoveries.reason);
  if (saved.status === "rejected") failures.push(saved.reason);
  patch(next);
  for (const failure of failures) {
    if (quietlyUnavailable(failure)) console.warn("kavelu: start-up request unavailable:", failure);
    else report(failure);
  }
  try {
    await changeLanguage(workspace.get().settings.language ?? "auto");
  } catch (error) {
    report(error);
  }
  const snapshot = saved.status === "fulfilled" ? savedWindow(saved.value) : null;
  // A page loaded again after its web process ended brings its tabs back whatever the
  // setting: their documents are still open in the engine, unsaved edits and all.
  const reloaded = reloadReason() !== null;
  if ((workspace.get().settings.restoreSession || reloaded) && snapshot) await restoreWindow(snapshot);
  if (reloaded) patch({ reloaded: true });
  stopListening?.();
  stopListening = await onSettingsChanged((received) => patch({ settings: { ...defaultSettings, ...received } })).catch(
    () => null,
  );
  patch({ ready: true });
  void loadThemes();
}

async function restoreWindow(snapshot: WindowSnapshot): Promise<void> {
  restoreTabs(snapshot.tabs, snapshot.active, workspace.get().recoveries);
  if (snapshot.workspace) {
    try {
      await openWorkspace(snapshot.workspace);
    } catch (error) {
      report(error);
    }
  }
  try {
    await activeSession()?.activate();
  } catch (error) {
    report(error);
  }
}

/** Puts the store back to its first state (tests, page teardown). */
export function resetWorkspace(): void {
  stopListening?.();
  stopListening = null;
  resetTabs();
  resetQuestions();
  settingsChain = Promise.resolve();
  closingWindow = false;
  resetState();
}

/** The window's workspace state, re-rendering the caller on every change. */
export function useWorkspace(): WorkspaceState {
  return useStore(workspace);
}

/** Opens a folder as the window's workspace. */
export async function openWorkspace(path: string): Promise<void> {
  await request({ type: "workspace", path });
  patch({ workspace: path });
}

/** Removes an entry from the recent list. */
export async function forgetRecent(path: string): Promise<void> {
  await request({ type: "forgetRecent", path });
  patch({ recent: workspace.get().recent.filter((r) => r.path !== path) });
}

/** Empties the recent list (only the program's own entries leave the desktop's list), then shows what the engine still lists. */
export async function clearRecent(): Promise<void> {
  await request({ type: "clearRecent" });
  const recent = await request<Recent[]>({ type: "recent" });
  patch({ recent: Array.isArray(recent) ? recent : [] });
}

/** How often a ready window records its session. */
export const SAVE_WINDOW_MS = 1000;

/** Whether a failure is the engine refusing a request kind it does not know yet. */
export const unavailableKind = quietlyUnavailable;

const persistence = new SessionPersistence();

function persistedSessions(): PersistedSession[] {
  return workspace.get().sessions.map((session) => ({
    key: session.key,
    closed: session.closed,
    untouchedSample: session.untouchedSample,
    // A failed send leaves the tab unsaved, so its snapshot names the recovery; the error is the flush's to report.
    flush: () => session.flush().catch(() => undefined),
    snapshot: () => session.snapshot(),
  }));
}

/** Records the window's session now (chained behind any save under way); nothing is sent when it did not change. */
export function saveWindow(): Promise<void> {
  const state = workspace.get();
  return persistence.save(persistedSessions(), state.activeKey, state.workspace);
}

/**
 * Makes the window ready to be replaced by a newer version: the pending trash is
 * sent, every document with a path and unsaved changes is saved, and the window's
 * session is recorded, so the next start opens on this window. The first document
 * that cannot be saved stops it with "ui.updateSaveFailed" (its title and the
 * reason). Untitled documents stay in their recovery journals and the session.
 */
export async function prepareForUpdate(): Promise<void> {
  for (const step of closingSteps) await step().catch(report);
  for (const session of workspace.get().sessions) {
    if (session.closed || !session.info.path || !session.dirty) continue;
    try {
      await session.save();
    } catch (error) {
      throw new LocalizedError("ui.updateSaveFailed", { name: session.title, reason: errorMessage(error) });
    }
  }
  await saveWindow().catch((error) => {
    if (!quietlyUnavailable(error)) throw error;
  });
}

let closingWindow = false;
const closingSteps: (() => Promise<void>)[] = [];

/** Adds a step that runs before the window records itself and closes (the pending trash is sent this way). */
export function onWindowClosing(step: () => Promise<void>): () => void {
  closingSteps.push(step);
  return () => {
    const index = closingSteps.indexOf(step);
    if (index >= 0) closingSteps.splice(index, 1);
  };
}

/**
 * Saves the window's session and asks the engine to close the window. When
 * the tabs are not brought back at the next start, the writer is asked about
 * unsaved work first, as they are when the session cannot be recorded; cancel,
 * or a save that did not end on disk, keeps the window. A failure keeps the
 * window and shows the error.
 */
export async function closeWindow(quitting: boolean): Promise<void> {
  if (closingWindow) return;
  closingWindow = true;
  try {
    for (const step of closingSteps) await step().catch(report);
    // A session the engine cannot record (its data folder full) never keeps the
    // window open; its tabs will not come back, so unsaved work is asked about.
    let recorded = true;
    await saveWindow().catch((error) => {
      if (!quietlyUnavailable(error)) recorded = false;
    });
    if (!workspace.get().settings.restoreSession || !recorded) {
      const sessions = workspace.get().sessions;
      await Promise.all(sessions.map((s) => s.flush().catch(() => undefined)));
      if ((await settleUnsaved(sessions)) === "cancel") return;
    }
    await closeNativeWindow(quitting);
  } catch (error) {
    report(error);
  } finally {
    closingWindow = false;
  }
}

/**
 * What a ready window runs for its whole life: the session saved every
 * second, the autosave round every `autosaveMs`, the files queued for it
 * opened (a queued folder through `openFolder`, as the window's workspace),
 * and closing on "kavelu:quit" (the program quits) and
 * "kavelu:close-requested" (the writer closes this window). Answers the function that stops
 * them. A request the engine does not know yet stops its own loop without a
 * notice.
 */
export function startWindowServices(openFolder: (path: string) => Promise<void> = openWorkspace): () => void {
  let saving = true;
  const timer = setInterval(() => {
    if (!saving) return;
    saveWindow().catch((error) => {
      if (quietlyUnavailable(error)) {
        saving = false;
        console.warn("kavelu: window sessions are not stored:", error);
      } else report(error);
    });
  }, SAVE_WINDOW_MS);
  let autosave: ReturnType<typeof setTimeout> | undefined;
  const nextAutosave = () => {
    autosave = setTimeout(() => {
      void autosavePass().finally(nextAutosave);
    }, Math.max(100, workspace.get().settings.autosaveMs));
  };
  nextAutosave();
  const stopDrain = drainOpenedFiles(
    async (path) => {
      const folder = queuedFolder(path);
      if (folder !== null) await openFolder(folder);
      else await openPath(path);
    },
    report,
    undefined,
    (error) => {
      const unknown = quietlyUnavailable(error);
      if (unknown) console.warn("kavelu: queued files are not available:", error);
      return unknown;
    },
  );
  // A second close while the questions of the first are open is dropped.
  let stopClosing: (() => void) | undefined;
  let stopped = false;
  void onWindowClose(closeWindow).then((stop) => {
    if (stopped) stop();
    else stopClosing = stop;
  });
  return () => {
    clearInterval(timer);
    clearTimeout(autosave);
    stopDrain();
    stopped = true;
    stopClosing?.();
  };
}

/** How many animation frames `focusEditor` keeps trying while the editor is still being drawn. */
const FOCUS_TRIES = 8;
const EDITOR_TEXT = ".writing-container:not([hidden]) [contenteditable], .source-pane:not([hidden]) .cm-content, .source-pane:not([hidden]) textarea";

/** A dialog frame still open over the window keeps the focus (the settings, when a question over them closes). */
const OPEN_DIALOG = '.dialog[aria-modal="true"]:not([data-state="closing"])';

/**
 * Gives an editor's text the keyboard through its editor, which puts back its own
 * caret and leaves the view where the writer scrolled it. The web view's own focus
 * of an editable element puts a caret at the element's first place and scrolls to
 * it: the top of what is drawn, far from where the writer was reading.
 */
function focusText(editor: HTMLElement): void {
  const session = activeSession();
  const port = editor.closest(".source-pane") ? session?.sourceView : editor.closest(".writing-container") ? session?.projection : null;
  if (!port?.focus()) editor.focus({ preventScroll: true });
}

/**
 * Puts the caret back into the document in front (or into `editor`, one of its
 * editors' text), retrying on a few frames until the editor takes it. Whatever took
 * the focus meanwhile keeps it: the palette opened by its key while the editor was
 * still being drawn is not left without its caret.
 */
export function focusEditor(editor?: HTMLElement): void {
  let tries = 0;
  const before = document.activeElement;
  const attempt = () => {
    if (document.querySelector(OPEN_DIALOG)) return;
    const now = document.activeElement;
    if (tries > 0 && now !== before && now !== null && now !== document.body) return;
    const text = editor?.isConnected && editor.matches(EDITOR_TEXT) ? editor : document.querySelector<HTMLElement>(EDITOR_TEXT);
    if (text) {
      focusText(text);
      if (document.activeElement === text) return;
    }
    if (++tries < FOCUS_TRIES) requestAnimationFrame(attempt);
  };
  attempt();
}

/** Answers the window event that hands the caret back to the document; answers the unsubscribe. */
export function listenForFocusRequests(): () => void {
  const focus = (event: Event) => focusEditor(event instanceof CustomEvent && event.detail instanceof HTMLElement ? event.detail : undefined);
  window.addEventListener("kavelu:focus-editor", focus);
  return () => window.removeEventListener("kavelu:focus-editor", focus);
}

/**
 * The digit of a Ctrl+digit press (Command on a Mac), read from the key's
 * names, which include the digit of the key's place, so a layout whose digit
 * keys type other characters still works; null for any other press.
 */
export function tabDigit(event: KeyboardEvent, mac: boolean): number | null {
  const held = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!held || event.shiftKey || event.altKey) return null;
  const digit = keyNames(event.key, event.code, false).find((name) => /^[1-9]$/.test(name));
  return digit ? Number(digit) : null;
}

/** Selects tabs by Ctrl+digit while `enabled` says so; answers the unsubscribe. */
export function listenForTabDigits(enabled: () => boolean = () => true): () => void {
  const mac = onMac();
  const onKey = (event: KeyboardEvent) => {
    const digit = tabDigit(event, mac);
    if (digit === null || !enabled()) return;
    event.preventDefault();
    selectByDigit(digit);
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
