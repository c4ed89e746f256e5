/**
 * The window's workspace store: its settings copy, tabs, recent items,
 * recoveries, the error shown in the notice slot and the rail's state. The
 * frame reads it through `useWorkspace`; every action it runs reports its
 * failure here rather than throwing.
 */
import { invoke, listen, request } from "../services/bridge";
import { drainOpenedFiles, EMPTY_LOCATION, SessionPersistence, type PersistedSession } from "./persistence";
import { defaultSettings, onSettingsChanged, publishSettings, type Settings, type ViewMode } from "../services/settings";
import { changeLanguage } from "../i18n/catalog";
import { documentTitle } from "../i18n/document";
import { createStore, useStore } from "./store";

/** What the engine answers about an open document. */
export interface DocumentInfo {
  id: string;
  path: string | null;
  name?: string;
  kind: "markdown" | "text";
  words?: number;
  readingMinutes?: number;
  chars?: number;
  lines?: number;
  bytes?: number;
  encoding?: string;
  eol?: "LF" | "CRLF";
  language?: string | null;
}

/** One tab of the window. */
export interface DocumentSession {
  key: string;
  info: DocumentInfo;
  title: string;
  dirty: boolean;
  mode: ViewMode;
  readOnly: boolean;
  /** The failure of the last sending of edits, if any. */
  error: unknown;
  savedAt: number | null;
}

/** An entry of the engine's recent list. */
export interface Recent {
  path: string;
  kind: "file" | "workspace";
  missing?: boolean;
}

/** A document whose unsaved work the engine kept from an earlier run. */
export interface Recovery {
  id: string;
  title?: string;
  path?: string | null;
  editedAt?: number;
}

export type SidebarPanel = "files" | "search" | "outline" | "history";

export interface WorkspaceState {
  ready: boolean;
  settings: Settings;
  sessions: DocumentSession[];
  activeKey: string | null;
  workspace: string | null;
  recent: Recent[];
  recoveries: Recovery[];
  /** The failure shown as the window's error notice, kept as a value so its text follows the language. */
  error: unknown;
  errorId: string;
  sidebarOpen: boolean;
  sidebar: SidebarPanel;
  /** Raised each time a caller wants the error brought forward. */
  errorCount: number;
}

const SIDEBAR_KEY = "kavelu.sidebar";
const CLOSED_KEPT = 20;

function storedSidebar(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_KEY) === "open";
  } catch {
    return false;
  }
}

function initialState(): WorkspaceState {
  return {
    ready: false,
    settings: { ...defaultSettings },
    sessions: [],
    activeKey: null,
    workspace: null,
    recent: [],
    recoveries: [],
    error: null,
    errorId: "error",
    sidebarOpen: storedSidebar(),
    sidebar: "files",
    errorCount: 0,
  };
}

/** The store of this window. */
export const workspace = createStore<WorkspaceState>(initialState());

const patch = (part: Partial<WorkspaceState>) => workspace.set((s) => ({ ...s, ...part }));

/** Stores a failure as the window's error (a refused save with "Conflict" becomes that document's standing notice). */
export function report(error: unknown, documentId?: string): void {
  const conflict = (error as { code?: string } | null)?.code === "Conflict" && documentId;
  patch({ error, errorId: conflict ? `conflict:${documentId}` : "error", errorCount: workspace.get().errorCount + 1 });
}

/** Clears the window's error. */
export function clearError(): void {
  patch({ error: null, errorId: "error" });
}

/** Runs an operation and reports its failure; resolves either way. */
export async function run(operation: Promise<unknown> | (() => Promise<unknown>)): Promise<void> {
  try {
    await (typeof operation === "function" ? operation() : operation);
  } catch (error) {
    report(error);
  }
}

// A kind the engine does not know yet is refused as Invalid; the window goes on without it.
function quietlyUnavailable(error: unknown): boolean {
  return (error as { code?: string } | null)?.code === "Invalid";
}

function sessionFor(info: DocumentInfo, settings: Settings): DocumentSession {
  return {
    key: info.id,
    info,
    title: documentTitle(info.path, info.name),
    dirty: false,
    mode: info.kind === "text" ? "source" : settings.mode,
    readOnly: false,
    error: null,
    savedAt: null,
  };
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

function addSession(info: DocumentInfo): string {
  const state = workspace.get();
  const existing = state.sessions.find((s) => s.key === info.id);
  if (existing) {
    patch({ activeKey: existing.key });
    return existing.key;
  }
  const session = sessionFor(info, state.settings);
  patch({ sessions: [...state.sessions, session], activeKey: session.key });
  return session.key;
}

/** Opens a new untitled document as a tab. */
export async function createDocument(text = ""): Promise<string> {
  const info = await request<DocumentInfo>({ type: "openUntitled", text });
  return addSession(info);
}

/** Opens a file as a tab (or brings its tab forward); a document another window holds is left to it. */
export async function openPath(path: string): Promise<void> {
  try {
    addSession(await request<DocumentInfo>({ type: "open", path }));
  } catch (error) {
    if ((error as { code?: string } | null)?.code === "OtherWindow") return;
    throw error;
  }
}

/** Brings a tab forward. */
export function select(key: string): void {
  if (workspace.get().sessions.some((s) => s.key === key)) patch({ activeKey: key });
}

const closed: DocumentSession[] = [];

/** Closes a tab and selects its right-hand neighbour (the left one from the last tab). */
export async function close(key: string): Promise<void> {
  const state = workspace.get();
  const index = state.sessions.findIndex((s) => s.key === key);
  if (index < 0) return;
  const session = state.sessions[index]!;
  const sessions = state.sessions.filter((s) => s.key !== key);
  const neighbour = sessions[Math.min(index, sessions.length - 1)]?.key ?? null;
  patch({ sessions, activeKey: state.activeKey === key ? neighbour : state.activeKey });
  closed.push(session);
  if (closed.length > CLOSED_KEPT) closed.shift();
  await request({ type: "close", id: session.info.id }).catch((error) => {
    if (!quietlyUnavailable(error)) throw error;
  });
}

/** Closes several tabs, bringing the kept one forward first. */
export async function closeMany(keys: string[], keep: string): Promise<void> {
  select(keep);
  for (const key of keys) await close(key);
}

/** Reopens the most recently closed tab that has a file. */
export async function reopen(): Promise<void> {
  const last = closed.pop();
  if (last?.info.path) await openPath(last.info.path);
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

/** Changes one tab's fields (mode, read-only flag …). */
export function updateSession(key: string, part: Partial<DocumentSession>): void {
  patch({ sessions: workspace.get().sessions.map((s) => (s.key === key ? { ...s, ...part } : s)) });
}

/** Forgets the window's recoveries, or one of them. */
export function dropRecovery(id?: string): void {
  patch({ recoveries: id ? workspace.get().recoveries.filter((r) => r.id !== id) : [] });
}

/** Restores a recovered document as a tab. */
export async function recover(id: string): Promise<void> {
  const info = await request<DocumentInfo>({ type: "recover", id });
  dropRecovery(id);
  addSession(info);
}

let stopListening: (() => void) | null = null;

/**
 * Reads what the window starts with (settings, recent items, recoveries and
 * its saved session), applies the language before anything is drawn, then
 * becomes ready. A kind the engine does
 * not answer yet leaves its part at the default. (The page entry has already
 * told the engine the window is up.)
 */
export async function startWorkspace(): Promise<void> {
  const [settings, recent, recoveries] = await Promise.allSettled([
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
  stopListening?.();
  stopListening = await onSettingsChanged((received) => patch({ settings: { ...defaultSettings, ...received } })).catch(
    () => null,
  );
  patch({ ready: true });
}

/** Puts the store back to its first state (tests, page teardown). */
export function resetWorkspace(): void {
  stopListening?.();
  stopListening = null;
  closed.length = 0;
  settingsChain = Promise.resolve();
  workspace.set(initialState());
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

/** How often a ready window records its session. */
export const SAVE_WINDOW_MS = 1000;

/** Whether a failure is the engine refusing a request kind it does not know yet. */
export const unavailableKind = quietlyUnavailable;

const persistence = new SessionPersistence();

function persistedSessions(): PersistedSession[] {
  return workspace.get().sessions.map((session) => ({
    key: session.key,
    snapshot: () => ({
      key: session.key,
      path: session.info.path,
      recoveryId: session.dirty ? session.info.id : null,
      name: session.title,
      mode: session.mode,
      location: { ...EMPTY_LOCATION },
      ...(session.readOnly ? { readOnly: true as const } : {}),
    }),
  }));
}

/** Records the window's session now (chained behind any save under way). */
export function saveWindow(): Promise<void> {
  const state = workspace.get();
  return persistence.save(persistedSessions(), state.activeKey, state.workspace);
}

let closing = false;
const closingSteps: (() => Promise<void>)[] = [];

/** Adds a step that runs before the window records itself and closes (the pending trash is sent this way). */
export function onWindowClosing(step: () => Promise<void>): () => void {
  closingSteps.push(step);
  return () => {
    const index = closingSteps.indexOf(step);
    if (index >= 0) closingSteps.splice(index, 1);
  };
}

/** Saves the window and asks the engine to close it; a failure keeps the window and shows the error. */
export async function closeWindow(quitting: boolean): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    for (const step of closingSteps) await step().catch(report);
    await saveWindow().catch((error) => {
      if (!quietlyUnavailable(error)) throw error;
    });
    await invoke("close_window", { quitting });
  } catch (error) {
    report(error);
  } finally {
    closing = false;
  }
}

/**
 * What a ready window runs for its whole life: the session saved every
 * second, the files queued for it opened, and closing on "kavelu:quit".
 * Answers the function that stops them. A request the engine does not know
 * yet stops its own loop without a notice.
 */
export function startWindowServices(): () => void {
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
  const stopDrain = drainOpenedFiles(openPath, report, undefined, (error) => {
    const unknown = quietlyUnavailable(error);
    if (unknown) console.warn("kavelu: queued files are not available:", error);
    return unknown;
  });
  const stopQuit = listen("kavelu:quit", () => void closeWindow(true));
  return () => {
    clearInterval(timer);
    stopDrain();
    stopQuit();
  };
}

/** How many animation frames `focusEditor` keeps trying while the editor is still being drawn. */
const FOCUS_TRIES = 8;
const EDITOR_TEXT = ".writing-container:not([hidden]) [contenteditable], .source-pane:not([hidden]) .cm-content, .source-pane:not([hidden]) textarea";

/** Puts the caret back into the document in front, retrying on a few frames until its editor takes it. */
export function focusEditor(): void {
  let tries = 0;
  const attempt = () => {
    const editor = document.querySelector<HTMLElement>(EDITOR_TEXT);
    if (editor) {
      editor.focus();
      if (document.activeElement === editor) return;
    }
    if (++tries < FOCUS_TRIES) requestAnimationFrame(attempt);
  };
  attempt();
}

/** Answers the window event that hands the caret back to the document; answers the unsubscribe. */
export function listenForFocusRequests(): () => void {
  window.addEventListener("kavelu:focus-editor", focusEditor);
  return () => window.removeEventListener("kavelu:focus-editor", focusEditor);
}
