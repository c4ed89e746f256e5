/** Window services the frame needs beyond the bridge's requests. */
import { invoke, request, setWindowTitle as setNativeTitle, windowLabel } from "./bridge";

/** The window title: the document's title beside the product name only in immersive mode, where the tabs are hidden. */
export function windowTitle(immersive: boolean, documentTitle: string | null): string {
  return immersive && documentTitle ? `${documentTitle}   Kavelu` : "Kavelu";
}

/** Sets the page title and the native window's; a stale native title is not worth a notice. */
export function setWindowTitle(title: string): void {
  document.title = title;
  setNativeTitle(title).catch(() => undefined);
}

/** Opens a new editor window and answers its label. */
export function newWindow(): Promise<string> {
  return invoke<string>("new_window");
}

/** This window's label. */
export { windowLabel };

/** Shows a document in the system's file manager. */
export function revealDocument(id: string): Promise<unknown> {
  return request({ type: "revealDocument", id });
}
