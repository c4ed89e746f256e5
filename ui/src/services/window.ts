/** Window services the frame needs beyond the bridge's requests. */
import { callShell, inDesktop, invoke, listen, request, setWindowTitle as setNativeTitle, windowLabel } from "./bridge";

/** The event "kavelu:quit": the program is quitting and every window closes itself. */
export const QuitEvent = "kavelu:quit";
/**
 * The event "kavelu:close-requested" (no payload): the writer asked to close this
 * window (its close button, the window manager's close key). While the page listens
 * for it, the shell leaves closing to the page, which calls `closeNativeWindow` once
 * its questions are answered; while nothing listens (the page still loading, or
 * reloaded), the shell closes the window through the engine at once.
 */
export const CloseRequestedEvent = "kavelu:close-requested";

/** The window title: the document's title beside the product name only in immersive mode, where the tabs are hidden. */
export function windowTitle(immersive: boolean, documentTitle: string | null): string {
  return immersive && documentTitle ? `${documentTitle}   Kavelu` : "Kavelu";
}

/** Sets the page title and the native window's; a stale native title is not worth a notice. */
export function setWindowTitle(title: string): void {
  document.title = title;
  setNativeTitle(title).catch(() => undefined);
}

/**
 * Why the desktop shell loaded this page again, or null for a page loaded as the window
 * opened: its web process ended ("crashed", "memory" or "ended") and the shell loaded
 * the page anew, which finds the window's documents still open in the engine.
 */
export function reloadReason(): string | null {
  const search = globalThis.location?.search ?? "";
  return new URLSearchParams(search).get("reloaded") || null;
}

/** The window's label outside the desktop shell: the address's "window" parameter, else "main". */
export function testWindowLabel(): string {
  const search = globalThis.location?.search ?? "";
  return new URLSearchParams(search).get("window") || "main";
}

/**
 * Opens a new editor window and answers its label. Outside the desktop shell the
 * page opens itself in a new browser tab under a fresh "window-…" label.
 */
export function newWindow(): Promise<string> {
  if (inDesktop()) return invoke<string>("new_window");
  const id = `window-${crypto.randomUUID()}`;
  window.open(`/?window=${id}`, "_blank");
  return Promise.resolve(id);
}

/** This window's label. */
export { windowLabel };

/** The part of a window snapshot that says which window it is, how large and where (logical pixels). */
export interface WindowGeometry {
  id: string;
  width: number;
  height: number;
  x: number | null;
  y: number | null;
}

/** The window's label, inner size and outer position; outside the shell the page's size and no position. */
export async function geometry(): Promise<WindowGeometry> {
  if (inDesktop()) return callShell<WindowGeometry>("window.geometry");
  return { id: testWindowLabel(), width: window.innerWidth, height: window.innerHeight, x: null, y: null };
}

/**
 * Closes this window through the engine (`close_window`). `quitting` says the
 * program is quitting, which keeps the window's saved session for the next start;
 * a window closed while others stay forgets it. Call it only after everything is
 * saved: the engine lets go of the window's documents and destroys the window
 * without asking the page again. A rejection leaves the window open.
 */
export function closeNativeWindow(quitting: boolean): Promise<void> {
  return invoke<void>("close_window", { quitting });
}

/**
 * Takes over closing the window: from now on the close button and "kavelu:quit"
 * run `close` (with `quitting` false and true), which asks its questions and calls
 * `closeNativeWindow` when the window may go. A run that starts while another is
 * under way is dropped. Resolves with the function that gives closing back to the
 * shell. Outside the desktop shell it does nothing.
 */
export async function onWindowClose(close: (quitting: boolean) => Promise<void> | void): Promise<() => void> {
  if (!inDesktop()) return () => {};
  let busy = false;
  const run = async (quitting: boolean) => {
    if (busy) return;
    busy = true;
    try {
      await close(quitting);
    } finally {
      busy = false;
    }
  };
  const stopClose = listen(CloseRequestedEvent, () => void run(false).catch(() => undefined));
  const stopQuit = listen(QuitEvent, () => void run(true).catch(() => undefined));
  return () => {
    stopClose();
    stopQuit();
  };
}

/** Shows a document in the system's file manager. */
export function revealDocument(id: string): Promise<unknown> {
  return request({ type: "revealDocument", id });
}
