/**
 * The window's once-a-second look at the disk: the engine's file events since
 * the last one seen, then the status of every loaded document with a file.
 * A changed file of a clean tab is taken from disk; one the writer is typing
 * in is left alone; a read-only file makes its tab read-only until it is not.
 */
import type { FileHost, FileStatus, TabView } from "./host";
import type { PendingTrash } from "./pendingTrash";
import { touchesThemes } from "../themes/userThemes";

/** How often a ready window polls. */
export const POLL_MS = 1000;

interface FileEvent {
  sequence: number;
  paths: string[];
  error: string | null;
}

export interface FileMonitor {
  /** One poll: events, then document checks. Skipped while the previous one runs. */
  tick(): Promise<void>;
  /** Checks the given tabs; answers whether a document followed its file to a new path. */
  pollDocuments(tabs: TabView[]): Promise<boolean>;
  /** Polls every `POLL_MS` until the answered function is called. */
  start(): () => void;
}

function statusChanged(before: FileStatus | null, after: FileStatus): boolean {
  return !before || before.state !== after.state || before.token !== after.token || before.message !== after.message;
}

export function createFileMonitor(host: FileHost, trash: PendingTrash): FileMonitor {
  let after = 0;
  let running = false;
  let stopped = false;

  async function checkTab(tab: TabView, status: FileStatus): Promise<boolean> {
    let followed = false;
    if (status.info) {
      host.adoptInfo(tab.key, status.info);
      followed = true;
    }
    if (status.state === "readonly") {
      if (tab.fileStatus?.state !== "readonly" && !tab.readOnly) host.updateTab(tab.key, { readOnly: true, readOnlyByFile: true });
    } else if (tab.readOnlyByFile) {
      host.updateTab(tab.key, { readOnly: false, readOnlyByFile: false });
    }
    if (statusChanged(tab.fileStatus, status) || tab.external !== status.external) {
      host.updateTab(tab.key, { fileStatus: status, external: status.external });
    }
    if (status.state === "changed" && !tab.dirty && !tab.error) {
      const dirty = await host.flush(tab.key);
      if (!dirty) {
        try {
          await host.reloadFromDisk(tab.key, status.token);
        } catch (error) {
          if ((error as { code?: string } | null)?.code !== "Conflict") {
            host.updateTab(tab.key, {
              fileStatus: { ...status, state: "unavailable", message: error },
            });
          }
        }
      }
    }
    return followed;
  }

  async function pollDocuments(tabs: TabView[]): Promise<boolean> {
    const kept = tabs.filter((t) => !t.lazy && t.path);
    if (kept.length === 0) return false;
    const answer = await host.request<Record<string, FileStatus>>({ type: "statuses", ids: kept.map((t) => t.id) });
    let followed = false;
    for (const tab of kept) {
      const status = answer?.[tab.id];
      if (!status) continue;
      const current = host.tabs().find((t) => t.key === tab.key);
      if (!current) continue;
      if (await checkTab(current, status)) followed = true;
    }
    return followed;
  }

  async function readEvents(): Promise<void> {
    const events = await host.request<FileEvent[]>({ type: "events", after });
    if (!Array.isArray(events) || events.length === 0) return;
    after = events[events.length - 1]!.sequence;
    for (const event of events) if (event.error) host.report(new Error(event.error));
    const paths = events.flatMap((e) => e.paths ?? []);
    if (touchesThemes(paths)) host.reloadThemes();
    const open = new Set(host.tabs().map((t) => t.path));
    if (paths.some((p) => !open.has(p))) host.reloadTree();
  }

  async function tick(): Promise<void> {
    if (running || stopped) return;
    running = true;
    try {
      await readEvents();
      const tabs = host.tabs().filter((t) => !(t.path && trash.holds(t.path)));
      if (await pollDocuments(tabs)) await host.refreshRecent().catch(host.report);
      for (const tab of host.tabs()) if (tab.fileStatus?.state === "ready") host.clearConflict?.(tab.id);
    } catch (error) {
      // An engine that does not answer these kinds yet stops the poll without a notice every second.
      if ((error as { code?: string } | null)?.code === "Invalid") {
        stopped = true;
        console.warn("kavelu: file events are not available:", error);
      } else host.report(error);
    } finally {
      running = false;
    }
  }

  return {
    tick,
    pollDocuments,
    start() {
      const timer = setInterval(() => void tick(), POLL_MS);
      return () => clearInterval(timer);
    },
  };
}
