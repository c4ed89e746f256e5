/**
 * What an editor window starts and listens to for as long as it is open: the
 * themes, the engine's focus requests and the tab digits from its first frame; the
 * workspace once for the page; the editors' and the idle dialogs' fetches; and once
 * the window is ready, the update checks, the window's and the files' services and
 * the fallback for files dropped where the desktop's drop did not reach.
 */
import { useEffect, useState } from "react";
import { fileServices, startFileServices } from "../files/services";
import * as store from "../stores/workspace";
import { setUpdatePreparation, setUpdateReport, startUpdateChecks, useUpdates, type UpdateState } from "../updates/updates";
import { startDropFallback } from "./dropFallback";
import { preloadWhenIdle, SessionSurface } from "./windowChunks";

let started = false;

/**
 * Opens a folder as the window's workspace and brings its files into view: the
 * rail on its Files panel, so the folder the writer asked for is what they see.
 */
export async function showWorkspace(path: string): Promise<void> {
  await fileServices().operations.workspaceOpen(path);
  store.setSidebarPanel("files");
  store.setSidebarOpen(true);
}

/** What the window's services tell it: the update's state, and a dropped file opened as a copy until its notice is put away. */
export interface WindowServices {
  update: UpdateState;
  droppedCopy: string | null;
  dismissDroppedCopy(): void;
}

/** Starts the window's services (those that need the engine's settings once the window is `ready`). */
export function useWindowServices(ready: boolean): WindowServices {
  useEffect(() => store.startThemes(), []);
  useEffect(() => store.listenForFocusRequests(), []);
  useEffect(() => store.listenForTabDigits(), []);
  useEffect(() => {
    if (started) return;
    started = true;
    void store.startWorkspace();
  }, []);

  useEffect(() => void SessionSurface.preload().catch(() => undefined), []);
  useEffect(() => (ready ? preloadWhenIdle() : undefined), [ready]);
  useEffect(() => (ready ? startUpdateChecks() : undefined), [ready]);
  // The step run before an update is fetched: the window's documents saved and its session recorded.
  setUpdatePreparation(store.prepareForUpdate);
  setUpdateReport(store.report);
  const update = useUpdates();
  // A folder named at start opens as the workspace, as the folder command opens one.
  useEffect(() => (ready ? store.startWindowServices((path) => showWorkspace(path)) : undefined), [ready]);
  useEffect(() => (ready ? startFileServices() : undefined), [ready]);
  const [droppedCopy, setDroppedCopy] = useState<string | null>(null);
  useEffect(
    () =>
      ready
        ? startDropFallback({
            openPath: store.openPath,
            openCopy: async (text, name) => {
              const opened = store.findSession(await store.createDocument(text));
              if (opened) {
                opened.sampleTitle = name;
                opened.offerChanged();
              }
            },
            report: store.report,
            copied: setDroppedCopy,
          })
        : undefined,
    [ready],
  );
  return { update, droppedCopy, dismissDroppedCopy: () => setDroppedCopy(null) };
}
