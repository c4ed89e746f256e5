import { t } from "../i18n/translate";
import { request, writeClipboardText } from "../services/bridge";
import { useStore } from "../stores/store";
import * as store from "../stores/workspace";
import { fileServices } from "../files/services";
import { FileTree } from "./FileTree";

/** The rail's file tree, wired to the window's store and file services. */
export function FilesPanel({ workspace }: { workspace: string }) {
  const { operations, trash, treeVersion } = fileServices();
  const version = useStore(treeVersion);
  const pending = useStore(trash.state);
  const state = store.useWorkspace();
  const current = state.sessions.find((s) => s.key === state.activeKey)?.info.path ?? null;
  return (
    <FileTree
      path={workspace}
      version={version}
      currentPath={current}
      hidden={pending.hidden}
      onOpen={(path) => void store.run(store.openPath(path))}
      onRename={operations.renameFile}
      onNewDocument={(folder) => void store.run(operations.newDocumentIn(folder))}
      onNewFolder={(folder) => operations.newFolderIn(folder, t("ui.newFolderName"))}
      onRemoveFolder={(path) => void store.run(operations.removeFolder(path))}
      onDelete={(paths) => void store.run(trash.trash(paths.map((path) => ({ path }))))}
      onMove={(from, folder) => void store.run(operations.movePath(from, folder))}
      onReveal={(path) => void store.run(request({ type: "revealPath", path }))}
      onCopyPath={(path) => void store.run(writeClipboardText(path))}
      onLeave={store.focusEditor}
      onError={store.report}
    />
  );
}
