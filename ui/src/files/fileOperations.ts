/**
 * The file side of the window: opening a workspace, renaming from the tree,
 * new folders, moving with the collision question and the broken-link
 * notice. Every operation rejects with the engine's error for its caller to
 * show, except the question's "cancel", which simply ends the move.
 */
import { childPath, lastComponent, movedPath, parentFolder } from "../services/paths";
import { rememberSaveFolder } from "../session/savePath";
import { createStore, type Store } from "../stores/store";
import type { FileHost } from "./host";
import type { PendingTrash } from "./pendingTrash";

/** The writer's answer when a move meets a name the folder already has. */
export type CollisionAnswer = "keepBoth" | "replace" | "cancel";

/** The collision question on screen. */
export interface CollisionQuestion {
  name: string;
  folder: string;
  answer: (choice: CollisionAnswer) => void;
}

/** The notice about links a moved document no longer reaches. */
export interface BrokenLinks {
  path: string;
  count: number;
  line: number;
}

interface Moved {
  path: string;
  replaced: string | null;
  broken: number[];
}

export interface FileOperations {
  readonly question: Store<CollisionQuestion | null>;
  readonly brokenLinks: Store<BrokenLinks | null>;
  /** Sends what waits for the trash, then makes `path` the window's workspace. */
  workspaceOpen(path: string): Promise<void>;
  /** Renames a file or folder; answers its new path. */
  renameFile(path: string, name: string): Promise<string>;
  /** Makes a folder named by "ui.newFolderName" (or its first free number) in `folder`; answers its path. */
  newFolderIn(folder: string, name: string): Promise<string>;
  removeFolder(path: string): Promise<void>;
  /** Opens a new document whose first save is offered in `folder`. */
  newDocumentIn(folder: string): Promise<void>;
  /** Moves an item into `folder`; asks when the name is taken there. */
  movePath(from: string, folder: string, answer?: CollisionAnswer): Promise<void>;
  /** Tells every tab within `from` that it now lies under `to`. */
  follow(from: string, to: string): void;
  showInSource(path: string, line: number): Promise<void>;
  dismissBrokenLinks(): void;
}

function nameTaken(error: unknown): boolean {
  const e = error as { code?: string; message?: { key?: string } } | null;
  return e?.message?.key === "backend.nameTaken";
}

export function createFileOperations(host: FileHost, trash: PendingTrash): FileOperations {
  const question = createStore<CollisionQuestion | null>(null);
  const brokenLinks = createStore<BrokenLinks | null>(null);

  const follow = (from: string, to: string) => {
    for (const tab of host.tabs()) {
      const path = tab.path && movedPath(tab.path, from, to);
      if (path) host.moveTab(tab.key, path);
    }
  };

  const ask = (name: string, folder: string) =>
    new Promise<CollisionAnswer>((resolve) => {
      question.set({
        name,
        folder,
        answer: (choice) => {
          question.set(null);
          resolve(choice);
        },
      });
    });

  const refreshRecent = () => host.refreshRecent().catch(host.report);

  async function send(from: string, folder: string, answer?: CollisionAnswer): Promise<Moved | null> {
    try {
      return await host.request<Moved>({
        type: "movePath",
        from,
        to: folder,
        ...(answer && answer !== "cancel" ? { collision: answer } : {}),
      });
    } catch (error) {
      if (answer !== undefined || !nameTaken(error)) throw error;
      const choice = await ask(lastComponent(from), lastComponent(folder));
      if (choice === "cancel") return null;
      return send(from, folder, choice);
    }
  }

  async function movePath(from: string, folder: string, answer?: CollisionAnswer): Promise<void> {
    const moved = await send(from, folder, answer);
    if (!moved) return;
    if (moved.replaced) {
      const parked = moved.replaced;
      follow(moved.path, parked);
      follow(from, moved.path);
      host.reloadTree();
      const restore = async () => {
        await host.request({ type: "movePath", from: moved.path, to: parentFolder(from) });
        follow(moved.path, from);
        await host.request({ type: "movePath", from: parked, to: folder });
        follow(parked, moved.path);
        host.reloadTree();
      };
      await trash.trash([{ path: parked, home: moved.path, restore }]);
    } else {
      follow(from, moved.path);
      host.reloadTree();
    }
    const broken = moved.broken ?? [];
    brokenLinks.set(broken.length ? { path: moved.path, count: broken.length, line: broken[0]! } : null);
    await refreshRecent();
  }

  return {
    question,
    brokenLinks,
    async workspaceOpen(path) {
      await trash.flush();
      const folder = await host.request<string>({ type: "workspace", path });
      host.setWorkspace(typeof folder === "string" ? folder : path);
      host.reloadTree();
      await refreshRecent();
    },
    async renameFile(path, name) {
      const owner = host.tabs().find((t) => t.path === path);
      if (owner) return host.renameTab(owner.key, name);
      const renamed = await host.request<string>({ type: "renamePath", path, name });
      follow(path, renamed);
      host.reloadTree();
      await refreshRecent();
      return renamed;
    },
    async newFolderIn(folder, name) {
      const made = await host.request<string>({ type: "createDirectory", path: childPath(folder, name) });
      host.reloadTree();
      return made;
    },
    async newDocumentIn(folder) {
      const key = await host.open(null);
      if (key) rememberSaveFolder(key, folder);
    },
    async removeFolder(path) {
      await host.request({ type: "removeDirectory", path });
      host.reloadTree();
    },
    movePath,
    follow,
    async showInSource(path, line) {
      brokenLinks.set(null);
      await host.showInSource(path, line);
    },
    dismissBrokenLinks: () => brokenLinks.set(null),
  };
}
