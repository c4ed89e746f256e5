/**
 * Saving the window's session (tabs, tab in front, workspace, size and place)
 * so the next start reopens it, and draining the files other starts queued
 * for this window.
 */
import { request } from "../services/bridge";
import { geometry, type WindowGeometry } from "../services/window";
import type { TabSnapshot } from "../session/tabSnapshot";

export interface WindowSnapshot {
  id: string;
  workspace: string | null;
  tabs: TabSnapshot[];
  active: string;
  width: number;
  height: number;
  x: number | null;
  y: number | null;
}

/** What a tab contributes to the snapshot. */
export interface PersistedSession {
  key: string;
  closed?: boolean;
  /** An untouched sample holds nothing of the writer's and is left out. */
  untouchedSample?: boolean;
  /** Sends pending edits so the recovery journal holds them before the snapshot names it. */
  flush?: () => Promise<void>;
  snapshot: () => TabSnapshot;
}

/**
 * Saves one after the other, in the order asked; sends nothing when the
 * snapshot's text equals the one last accepted. A failed save rejects its own
 * promise but leaves the chain (and the last accepted text) as it was, so
 * the next save sends again.
 */
export class SessionPersistence {
  private chain: Promise<unknown> = Promise.resolve();
  private accepted = "";

  constructor(
    private readonly send: (snapshot: WindowSnapshot) => Promise<unknown> = (snapshot) => request({ type: "saveWindow", snapshot }),
    /** The window's label, size and place as the shell measures them, so a restored window comes back where it was. */
    private readonly measure: () => Promise<WindowGeometry> = geometry,
  ) {}

  save(sessions: readonly PersistedSession[], active: string | null, workspace: string | null): Promise<void> {
    const run = this.chain.then(async () => {
      const open = sessions.filter((s) => !s.closed);
      for (const session of open) await session.flush?.();
      const snapshot: WindowSnapshot = {
        ...(await this.measure()),
        workspace,
        active: active ?? "",
        tabs: open.filter((s) => !s.untouchedSample).map((s) => s.snapshot()),
      };
      const text = JSON.stringify(snapshot);
      if (text === this.accepted) return;
      await this.send(snapshot);
      this.accepted = text;
    });
    this.chain = run.catch(() => undefined);
    return run;
  }
}

/**
 * The folder a queued path names, or null for a file: a start names a folder
 * with one "/" at its end, which no file's path has. The root stays "/".
 */
export function queuedFolder(path: string): string | null {
  if (!path.endsWith("/")) return null;
  return path.length > 1 ? path.slice(0, -1) : path;
}

/** How often a window asks for the files other starts queued for it. */
export const DRAIN_MS = 500;

/**
 * Opens, one after the other, the files queued for this window; a path that
 * fails is reported and the next is still opened. A drain is skipped while
 * the previous one runs. Answers the function that stops draining.
 */
export function drainOpenedFiles(
  open: (path: string) => Promise<void>,
  report: (error: unknown) => void,
  fetch: () => Promise<string[]> = () => request<string[]>({ type: "openedFiles" }),
  unavailable: (error: unknown) => boolean = () => false,
): () => void {
  let busy = false;
  let stopped = false;
  const drain = async () => {
    if (busy || stopped) return;
    busy = true;
    try {
      const paths = await fetch();
      for (const path of Array.isArray(paths) ? paths : []) {
        if (stopped) break;
        await open(path).catch(report);
      }
    } catch (error) {
      if (unavailable(error)) stop();
      else report(error);
    } finally {
      busy = false;
    }
  };
  const timer = setInterval(drain, DRAIN_MS);
  const stop = () => {
    stopped = true;
    clearInterval(timer);
  };
  void drain();
  return stop;
}
