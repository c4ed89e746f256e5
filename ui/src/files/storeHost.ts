/**
 * The file operations' window: the workspace store's tabs and actions seen
 * through `FileHost`. The one place where the file layer meets the store.
 */
import { documentTitle } from "../i18n/document";
import { request } from "../services/bridge";
import * as store from "../stores/workspace";
import type { DocumentInfo, DocumentSession, Recent } from "../stores/workspace";
import { fileStateOf, keepFileStates, setFileState } from "./fileStates";
import type { ClosedTab, FileHost, TabView } from "./host";
import { lastComponent } from "./paths";
import { mergeRecent, renameRecent } from "./recent";

function view(session: DocumentSession): TabView {
  const file = fileStateOf(session.key);
  return {
    key: session.key,
    id: session.info.id,
    path: session.info.path,
    title: session.title,
    dirty: session.dirty,
    lazy: (session as { lazy?: boolean }).lazy === true,
    readOnly: session.readOnly,
    readOnlyByFile: file.readOnlyByFile,
    external: file.external,
    fileStatus: file.fileStatus,
    error: session.error,
  };
}

const sessionOf = (key: string) => store.workspace.get().sessions.find((s) => s.key === key);

function movedInfo(session: DocumentSession, path: string, name?: string): Partial<DocumentSession> {
  const info: DocumentInfo = { ...session.info, path, name: name ?? lastComponent(path) };
  return { info, title: documentTitle(info.path, info.name) };
}

async function refreshRecent(): Promise<void> {
  const answer = await request<Recent[]>({ type: "recent" });
  if (!Array.isArray(answer)) return;
  store.workspace.set((s) => ({ ...s, recent: mergeRecent(s.recent, answer) }));
}

/** Builds the host; `reloadTree` raises the tree's reload counter. */
export function storeHost(reloadTree: () => void): FileHost {
  const host: FileHost = {
    request,
    tabs: () => {
      const sessions = store.workspace.get().sessions;
      keepFileStates(new Set(sessions.map((s) => s.key)));
      return sessions.map(view);
    },
    activeKey: () => store.workspace.get().activeKey,
    updateTab(key, patch) {
      const { readOnly, error, ...file } = patch;
      if (Object.keys(file).length) setFileState(key, file);
      const part: Partial<DocumentSession> = {};
      if (readOnly !== undefined) part.readOnly = readOnly;
      if (error !== undefined) part.error = error;
      if (Object.keys(part).length) store.updateSession(key, part);
    },
    moveTab(key, path) {
      const session = sessionOf(key);
      if (session) store.updateSession(key, movedInfo(session, path));
    },
    adoptInfo(key, info) {
      const session = sessionOf(key);
      if (!session || !info.path) return;
      store.updateSession(key, { ...movedInfo(session, info.path, info.name), info: { ...session.info, ...(info as unknown as Partial<DocumentInfo>) } });
    },
    async closeQuietly(key): Promise<ClosedTab> {
      const session = sessionOf(key);
      await store.close(key);
      return { path: session?.info.path ?? null, snapshot: session };
    },
    async reopen(_closed, path, select) {
      if (!path) return;
      const before = store.workspace.get().activeKey;
      await store.openPath(path);
      if (!select && before) store.select(before);
    },
    async flush(key) {
      return sessionOf(key)?.dirty ?? false;
    },
    async reloadFromDisk() {
      // The tab keeps its text and its changed-outside mark until the document session can take the disk text.
    },
    async open(path) {
      if (path === null) return store.createDocument();
      await store.openPath(path);
      return store.workspace.get().activeKey;
    },
    async renameTab(key, name) {
      const session = sessionOf(key);
      if (!session) throw new Error("closed");
      store.select(key);
      const info = await request<DocumentInfo>({ type: "rename", id: session.info.id, name });
      const from = session.info.path;
      store.updateSession(key, { info, title: documentTitle(info.path, info.name) });
      if (from && info.path) store.workspace.set((s) => ({ ...s, recent: renameRecent(s.recent, from, info.path!) }));
      reloadTree();
      await refreshRecent().catch(store.report);
      return info.path ?? from ?? "";
    },
    setWorkspace(path) {
      store.workspace.set((s) => ({ ...s, workspace: path }));
    },
    async showInSource(path) {
      await store.openPath(path);
      const key = store.workspace.get().activeKey;
      if (key) store.updateSession(key, { mode: "source" });
    },
    report: store.report,
    clearConflict(id) {
      if (store.workspace.get().errorId === `conflict:${id}`) store.clearError();
    },
    reloadTree,
    refreshRecent,
    reloadThemes() {
      // User themes arrive with their own subsystem; nothing reads them yet.
    },
  };
  return host;
}
