/**
 * The file operations' window: the workspace store's tabs and actions seen
 * through `FileHost`. The one place where the file layer meets the store and
 * its document sessions.
 */
import { request } from "../services/bridge";
import type { DocumentSession } from "../session/documentSession";
import type { EditorPort } from "../session/editorPort";
import * as store from "../stores/workspace";
import type { DocumentInfo, Recent } from "../stores/workspace";
import type { ClosedTab, FileHost, FileStatus, TabView } from "./host";
import { mergeRecent, renameRecent } from "./recent";

const sessions = () => store.workspace.get().sessions as unknown as DocumentSession[];
const sessionOf = (key: string) => sessions().find((s) => s.key === key) ?? null;

function view(session: DocumentSession): TabView {
  return {
    key: session.key,
    id: session.info.id,
    path: session.info.path,
    title: session.title,
    dirty: session.dirty,
    lazy: session.lazy,
    readOnly: session.readOnly,
    readOnlyByFile: session.readOnlyFromFile,
    external: session.external,
    fileStatus: (session.fileStatus as FileStatus | null) ?? null,
    error: session.error,
  };
}

// The sessions changed in place: the frame redraws what it shows of them.
function changed(): void {
  const state = store.workspace.get();
  store.patch({ sessions: [...state.sessions], version: state.version + 1 });
}

async function refreshRecent(): Promise<void> {
  let answer: Recent[];
  try {
    answer = await request<Recent[]>({ type: "recent" });
  } catch (error) {
    // An engine that cannot list recent items yet leaves the rail as it is.
    if (store.quietlyUnavailable(error)) return;
    throw error;
  }
  if (!Array.isArray(answer)) return;
  store.workspace.set((s) => ({ ...s, recent: mergeRecent(s.recent, answer) }));
}

/**
 * Puts the source view's caret at `from` (whole-document UTF-16 offset) and
 * gives it the focus; a paged document first shows the segment that holds it.
 */
export function placeSourceCaret(session: DocumentSession, from: number): Promise<void> {
  return session.landAt(from);
}

/** How many animation frames a caret placement waits for the source view to be drawn. */
const VIEW_FRAMES = 8;

function whenSourceView(session: DocumentSession, place: (editor: EditorPort) => void): Promise<void> {
  return new Promise((done) => {
    let tries = 0;
    const attempt = () => {
      const editor = session.sourceView;
      if (editor) {
        place(editor);
        done();
      } else if (++tries > VIEW_FRAMES) done();
      else requestAnimationFrame(attempt);
    };
    attempt();
  });
}

/** Builds the host; `reloadTree` raises the tree's reload counter. */
export function storeHost(reloadTree: () => void): FileHost {
  return {
    request,
    tabs: () => sessions().map(view),
    activeKey: () => store.workspace.get().activeKey,
    updateTab(key, patch) {
      const session = sessionOf(key);
      if (!session) return;
      if (patch.readOnly !== undefined) session.readOnly = patch.readOnly;
      if (patch.readOnlyByFile !== undefined) session.readOnlyFromFile = patch.readOnlyByFile;
      if (patch.external !== undefined) session.external = patch.external;
      if (patch.fileStatus !== undefined) session.fileStatus = patch.fileStatus;
      if (patch.error !== undefined) session.error = patch.error;
      changed();
    },
    moveTab(key, path) {
      sessionOf(key)?.moved(path);
    },
    adoptInfo(key, info) {
      const session = sessionOf(key);
      if (!session || !info.path) return;
      session.info = { ...session.info, ...(info as unknown as Partial<DocumentInfo>) };
      session.moved(info.path);
    },
    async closeQuietly(key): Promise<ClosedTab> {
      const session = sessionOf(key);
      const snapshot = session?.snapshot() ?? null;
      await store.close(key, true);
      return { path: session?.info.path ?? null, snapshot };
    },
    async reopen(_closed, path, select) {
      if (!path) return;
      const before = store.workspace.get().activeKey;
      await store.openPath(path);
      if (!select && before) await store.select(before);
    },
    async flush(key) {
      const session = sessionOf(key);
      if (!session) return false;
      await session.flush();
      return session.dirty;
    },
    async reloadFromDisk(key, token) {
      await sessionOf(key)?.refreshFromDisk(token);
    },
    async open(path) {
      if (path === null) return store.createDocument();
      return (await store.openPath(path))?.key ?? null;
    },
    async renameTab(key, name) {
      const session = sessionOf(key);
      if (!session) throw new Error("closed");
      await store.select(key);
      const from = session.info.path;
      const info = await request<DocumentInfo>({ type: "rename", id: session.info.id, name });
      session.info = { ...session.info, ...info };
      if (info.path) session.moved(info.path);
      if (from && info.path) store.workspace.set((s) => ({ ...s, recent: renameRecent(s.recent, from, info.path!) }));
      reloadTree();
      await refreshRecent().catch(store.report);
      return info.path ?? from ?? "";
    },
    setWorkspace(path) {
      store.patch({ workspace: path });
    },
    async showInSource(path, line) {
      const session = (await store.openPath(path)) as unknown as DocumentSession | null;
      if (!session) return;
      store.switchMode(session.key, "source");
      await session.activate();
      if (session.info.paged === true) {
        // The line may lie in another segment: the engine names where it begins.
        await session.flush();
        const { from } = await request<{ from: number }>({ type: "locate", id: session.info.id, line });
        await session.landAt(from);
        return;
      }
      await whenSourceView(session, (editor) => {
        editor.land(editor.lineStart(line - session.startLine + 1));
        editor.focus();
      });
    },
    report: store.report,
    clearConflict: store.clearConflict,
    reloadTree,
    refreshRecent,
    reloadThemes() {
      void store.loadThemes();
    },
  };
}
