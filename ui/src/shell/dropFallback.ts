/**
 * Files dropped where no writing view takes them: each one with a path opens
 * in a tab; one that came as bytes alone (the page's file without a path)
 * opens as a new untitled document holding its text, named after it, when
 * it is text; pictures and other binary files are refused by name.
 */
import { registerDropFallback, type DroppedItem } from "../editor/rich/drop/routing";
import { LocalizedError } from "../services/errors";

/** What the fallback needs of the window. */
export interface DropShell {
  openPath(path: string): Promise<unknown>;
  /** Opens an untitled document holding `text` named `name`. */
  openCopy(text: string, name: string): Promise<void>;
  report(error: unknown): void;
  /** Tells the writer the named file opened as an unsaved copy. */
  copied(name: string): void;
}

/** Opens every dropped item the shell's way, one after another; a failure of one is reported and the rest still open. */
export async function openDroppedItems(items: readonly DroppedItem[], shell: DropShell): Promise<void> {
  for (const item of items) {
    try {
      if (item.path) {
        await shell.openPath(item.path);
        continue;
      }
      if (!item.file) continue;
      // The reading of dropped files comes with the code-language catalogue, which the page's first script leaves out.
      const { decodeDroppedText, droppedFile } = await import("../editor/rich/drop/plan");
      const kind = droppedFile(item.name).kind;
      if (kind === "image" || kind === "other") throw new LocalizedError("ui.dropUnsupported", { name: item.name });
      const text = decodeDroppedText(new Uint8Array(await item.file.arrayBuffer()));
      await shell.openCopy(text, item.name);
      shell.copied(item.name);
    } catch (error) {
      shell.report(error);
    }
  }
}

/** Makes the shell the window's fallback for drops; answers the function that takes it off. */
export function startDropFallback(shell: DropShell): () => void {
  return registerDropFallback((items) => void openDroppedItems(items, shell));
}
