/**
 * Deleting that can be taken back: an item leaves the tree and its clean tabs
 * at once, but reaches the system's trash only `TRASH_DELAY` after the latest
 * delete, so the notice's undo needs nothing from the disk.
 */
import { lastComponent, movedPath, within } from "../services/paths";
import { createStore, type Store } from "../stores/store";
import { MISSING_STATUS, type ClosedTab, type FileHost } from "./host";

/** How long a delete can be taken back. */
export const TRASH_DELAY = 8000;
/** How long a trashed path stays out of sight after the engine answered, while the tree lists again. */
export const LEAVING_MS = 1500;

/** One item handed to the pending trash. */
export interface TrashItem {
  path: string;
  /** Where the item belongs when it comes back, when that is not where it waits. */
  home?: string;
  /** Undoes whatever else its removal did (a replaced item's parking). */
  restore?: () => Promise<void>;
}

interface Entry extends TrashItem {
  closed: { tab: ClosedTab; selected: boolean }[];
  kept: string[];
}

/** What the shell shows of the pending trash. */
export interface PendingTrashState {
  /** The paths waiting, oldest first. */
  pending: string[];
  /** Paths kept out of sight: those waiting and those just handed to the engine. */
  hidden: ReadonlySet<string>;
  /** Raised with each delete, so the shell brings the notice forward. */
  count: number;
}

interface TrashFailure {
  path: string;
  error: unknown;
}

export interface PendingTrash {
  readonly state: Store<PendingTrashState>;
  /** Takes items out of sight and out of their clean tabs; the trash follows after the delay. */
  trash(items: TrashItem[]): Promise<void>;
  /** Brings back everything waiting. */
  undo(): Promise<void>;
  /** Sends what waits to the engine's trash now. */
  flush(): Promise<void>;
  /** Whether a path lies within an item that waits, so file checks leave its tabs alone. */
  holds(path: string): boolean;
  /** The notice's text key and values, or null when nothing waits. */
  notice(): { key: string; values: Record<string, string | number> } | null;
  /** Stops the timer without sending anything (the page is going away). */
  dispose(): void;
}

export function createPendingTrash(host: FileHost): PendingTrash {
  let entries: Entry[] = [];
  let leaving: string[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const state = createStore<PendingTrashState>({ pending: [], hidden: new Set(), count: 0 });

  const publish = (raise = false) =>
    state.set((s) => ({
      pending: entries.map((e) => e.path),
      hidden: new Set([...entries.map((e) => e.path), ...leaving]),
      count: s.count + (raise ? 1 : 0),
    }));

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  async function takeTabs(entry: Entry): Promise<void> {
    const active = host.activeKey();
    for (const tab of host.tabs()) {
      if (!tab.path || !within(tab.path, entry.path)) continue;
      if (tab.dirty) {
        host.updateTab(tab.key, { external: true, fileStatus: { ...MISSING_STATUS } });
        entry.kept.push(tab.key);
      } else {
        entry.closed.push({ tab: await host.closeQuietly(tab.key), selected: tab.key === active });
      }
    }
  }

  async function bringBack(back: Entry[]): Promise<void> {
    let selected: { tab: ClosedTab; path: string | null } | null = null;
    for (const entry of back) {
      if (entry.restore) {
        try {
          await entry.restore();
        } catch (error) {
          host.report(error);
        }
      }
      const open = new Set(host.tabs().map((t) => t.key));
      for (const key of entry.kept) if (open.has(key)) host.updateTab(key, { external: false, fileStatus: null });
      for (const { tab, selected: wasSelected } of entry.closed) {
        const path = tab.path && entry.home ? (movedPath(tab.path, entry.path, entry.home) ?? tab.path) : tab.path;
        if (wasSelected) selected = { tab, path };
        else await host.reopen(tab, path, false).catch(host.report);
      }
    }
    if (selected) await host.reopen(selected.tab, selected.path, true).catch(host.report);
  }

  const trash: PendingTrash["trash"] = async (items) => {
    const added = items.map((item): Entry => ({ ...item, closed: [], kept: [] }));
    entries = [...entries, ...added];
    publish(true);
    stopTimer();
    timer = setTimeout(() => void flush(), TRASH_DELAY);
    for (const entry of added) await takeTabs(entry);
  };

  const undo: PendingTrash["undo"] = async () => {
    stopTimer();
    const back = entries;
    entries = [];
    publish();
    await bringBack(back);
    host.reloadTree();
  };

  const flush: PendingTrash["flush"] = async () => {
    stopTimer();
    if (entries.length === 0) return;
    const sent = entries;
    const paths = sent.map((e) => e.path);
    entries = [];
    leaving = [...leaving, ...paths];
    publish();
    let failures: TrashFailure[];
    try {
      const answer = await host.request<TrashFailure[]>({ type: "trash", paths });
      failures = Array.isArray(answer) ? answer : [];
    } catch (error) {
      failures = paths.map((path) => ({ path, error }));
    }
    const failed = new Set(failures.map((f) => f.path));
    if (failed.size > 0) {
      leaving = leaving.filter((p) => !failed.has(p));
      publish();
      host.report(failures[0]!.error);
      await bringBack(sent.filter((e) => failed.has(e.path)));
    }
    host.reloadTree();
    const gone = paths.filter((p) => !failed.has(p));
    setTimeout(() => {
      leaving = leaving.filter((p) => !gone.includes(p));
      publish();
    }, LEAVING_MS);
  };

  return {
    state,
    trash,
    undo,
    flush,
    holds: (path) => entries.some((e) => within(path, e.path)),
    notice(): { key: string; values: Record<string, string | number> } | null {
      if (entries.length === 0) return null;
      if (entries.length === 1) return { key: "ui.trashedOne", values: { name: lastComponent(entries[0]!.path) } };
      return { key: "ui.trashedMany", values: { count: entries.length } };
    },
    dispose: stopTimer,
  };
}
