/**
 * The window's state as one observable value: its settings copy, tabs,
 * recent items, recoveries, the question and the error on screen, and the
 * rail's state. The operations that change it live beside it (`tabs.ts`,
 * `workspace.ts`); every failure they meet is reported here rather than
 * thrown at the frame.
 */
import { defaultSettings, type Settings } from "../services/settings";
import type { DocumentSession } from "../session/documentSession";
import type { UserTheme } from "../themes/userThemes";
import { createStore } from "./store";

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

/** The unsaved-work question on screen: its text and the label of its save button. */
export interface DiscardQuestion {
  message: string;
  saveLabel: string;
}

/** A yes-or-no question on screen: its title, its text and the label of its button. */
export interface ConfirmQuestion {
  title: string;
  message: string;
  confirmLabel: string;
}

export interface WorkspaceState {
  ready: boolean;
  settings: Settings;
  /** The tabs in strip order. */
  sessions: DocumentSession[];
  /** Raised by every change of any session, so the frame redraws what it shows of them. */
  version: number;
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
  /** The unsaved-work question, while one is asked. */
  discard: DiscardQuestion | null;
  /** The yes-or-no question, while one is asked. */
  confirm: ConfirmQuestion | null;
  /** The writer's own themes as last loaded (built-in ids left out). */
  userThemes: UserTheme[];
  /** The page was loaded again after its web process ended, until the writer dismisses the notice that says so. */
  reloaded: boolean;
}

export const SIDEBAR_KEY = "kavelu.sidebar";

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
    version: 0,
    activeKey: null,
    workspace: null,
    recent: [],
    recoveries: [],
    error: null,
    errorId: "error",
    sidebarOpen: storedSidebar(),
    sidebar: "files",
    errorCount: 0,
    discard: null,
    confirm: null,
    userThemes: [],
    reloaded: false,
  };
}

/** The store of this window. */
export const workspace = createStore<WorkspaceState>(initialState());

/** Merges part of the state. */
export const patch = (part: Partial<WorkspaceState>) => workspace.set((s) => ({ ...s, ...part }));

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

/** Whether a failure is the engine refusing a request kind it does not know yet; the window goes on without it. */
export function quietlyUnavailable(error: unknown): boolean {
  return (error as { code?: string } | null)?.code === "Invalid";
}


/** Puts the state back to its first value (tests, page teardown). */
export function resetState(): void {
  workspace.set(initialState());
}
