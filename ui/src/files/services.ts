/**
 * The window's one set of file services, made on first use: the pending
 * trash, the file operations, the file monitor and the tree's reload
 * counter, all over the workspace store.
 */
import { createStore, type Store } from "../stores/store";
import { onWindowClosing } from "../stores/workspace";
import { createFileMonitor, type FileMonitor } from "./fileMonitor";
import { createFileOperations, type FileOperations } from "./fileOperations";
import type { FileHost } from "./host";
import { createPendingTrash, type PendingTrash } from "./pendingTrash";
import { storeHost } from "./storeHost";

export interface FileServices {
  host: FileHost;
  trash: PendingTrash;
  operations: FileOperations;
  monitor: FileMonitor;
  /** Raised to make every open folder of the tree list itself again. */
  treeVersion: Store<number>;
}

let services: FileServices | null = null;

/** The window's file services. */
export function fileServices(): FileServices {
  if (services) return services;
  const treeVersion = createStore(0);
  const host = storeHost(() => treeVersion.set((n) => n + 1));
  const trash = createPendingTrash(host);
  services = { host, trash, operations: createFileOperations(host, trash), monitor: createFileMonitor(host, trash), treeVersion };
  return services;
}

/** Starts the once-a-second file poll of a ready window, and sends the pending trash before it closes; answers the function that stops both. */
export function startFileServices(): () => void {
  const { monitor, trash } = fileServices();
  const stopPolling = monitor.start();
  const stopClosing = onWindowClosing(() => trash.flush());
  return () => {
    stopPolling();
    stopClosing();
  };
}

/** Sends what waits for the trash (before the window closes or an update). Failures are reported by the trash itself. */
export function flushPendingTrash(): Promise<void> {
  return services ? services.trash.flush() : Promise.resolve();
}
