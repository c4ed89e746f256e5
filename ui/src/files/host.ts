/**
 * What the file operations need of the window: its tabs and a few actions on
 * them. The workspace store provides it (`storeHost.ts`); tests give a fake.
 * Keeping the operations behind this seam lets them run without a page.
 */
import type { Request } from "../services/bridge";

/** What the engine says of an open document's file. */
export interface FileStatus {
  external: boolean;
  state: "ready" | "changed" | "missing" | "unavailable" | "readonly";
  token: string;
  message: unknown;
  /** Present only when the document followed its file to a new path. */
  info?: { id: string; path: string | null; name?: string } & Record<string, unknown>;
}

/** The status a file that vanished shows. */
export const MISSING_STATUS: FileStatus = { external: true, state: "missing", token: "missing", message: null };

/** One tab as the file operations see it. */
export interface TabView {
  key: string;
  id: string;
  path: string | null;
  title: string;
  /** Unsaved changes. */
  dirty: boolean;
  /** Restored but not loaded yet. */
  lazy: boolean;
  readOnly: boolean;
  /** Whether the read-only state came from the file rather than the writer. */
  readOnlyByFile: boolean;
  external: boolean;
  fileStatus: FileStatus | null;
  /** The failure of the tab's last engine request, if any. */
  error: unknown;
}

/** What a closed tab needs to come back. */
export interface ClosedTab {
  path: string | null;
  snapshot: unknown;
}

/** The part of a tab the file operations may change. */
export type TabPatch = Partial<Pick<TabView, "readOnly" | "readOnlyByFile" | "external" | "fileStatus" | "error">>;

export interface FileHost {
  request<T = unknown>(request: Request): Promise<T>;
  tabs(): TabView[];
  activeKey(): string | null;
  updateTab(key: string, patch: TabPatch): void;
  /** The tab now shows the file at `path` (its name follows). */
  moveTab(key: string, path: string): void;
  /** The tab takes the engine's answer after its document followed a renamed file. */
  adoptInfo(key: string, info: NonNullable<FileStatus["info"]>): void;
  /** Closes a tab without asking, answering what reopening it needs. */
  closeQuietly(key: string): Promise<ClosedTab>;
  /** Opens a closed tab again at `path`; `select` brings it forward. */
  reopen(tab: ClosedTab, path: string | null, select: boolean): Promise<void>;
  /** Sends the tab's unsent edits; answers whether it holds unsaved changes afterwards. */
  flush(key: string): Promise<boolean>;
  /** Takes the file's text from disk at the version `token` names. */
  reloadFromDisk(key: string, token: string): Promise<void>;
  /** Opens a document (a file, or a new one when `path` is null) and answers its tab key. */
  open(path: string | null): Promise<string | null>;
  /** Renames the tab's file through its document; answers the new path. */
  renameTab(key: string, name: string): Promise<string>;
  /** The window's workspace folder becomes `path`. */
  setWorkspace(path: string): void;
  /** Opens the document at `path` in the source view with the caret on `line` (1-based). */
  showInSource(path: string, line: number): Promise<void>;
  report(error: unknown): void;
  /** Takes a document's save-conflict error off the screen, when that is the error on show. */
  clearConflict?(id: string): void;
  reloadTree(): void;
  refreshRecent(): Promise<void>;
  reloadThemes(): void;
}
