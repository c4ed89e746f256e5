/**
 * The path a tab's save dialog starts from: its file, or for a document that
 * has none a name made from its first words, in the folder the tree made it
 * in when there is one.
 */
import { childPath } from "../services/paths";
import { NAME_SOURCE_LENGTH, proposeFileName } from "./proposeFileName";

export interface SaveTarget {
  path: string | null;
  title: string;
  kind: "markdown" | "text";
  /** The loaded text, and where it starts in the whole document (a later segment gives no name). */
  text: string | null;
  offset: number;
  /** The folder remembered for the first save, if any. */
  folder: string | null;
}

/** The suggested path, or null when the system's dialog should decide. */
export function suggestedSavePath(target: SaveTarget): string | null {
  if (target.path) return target.path;
  const top = target.text !== null && target.offset === 0 ? target.text.slice(0, NAME_SOURCE_LENGTH) : "";
  const name = proposeFileName(top, target.kind, target.folder ? target.title : "");
  if (!target.folder) return name || null;
  return childPath(target.folder, name);
}

// The folders the tree made new documents in, by tab key, until their first save.
const saveFolders = new Map<string, string>();

/** Remembers where a new tab's first save is offered. */
export function rememberSaveFolder(key: string, folder: string): void {
  saveFolders.set(key, folder);
}

/** What a tab offers its save dialog, from what the tab holds. */
export function savePathFor(tab: {
  key: string;
  title: string;
  info: { path: string | null; kind: "markdown" | "text"; recoveredFrom?: string };
  offset?: number;
  state?: { doc: { sliceString(from: number, to: number): string } } | null;
}): string | null {
  return suggestedSavePath({
    // A recovered document is offered the file it came from.
    path: tab.info.path ?? tab.info.recoveredFrom ?? null,
    title: tab.title,
    kind: tab.info.kind,
    text: tab.state ? tab.state.doc.sliceString(0, NAME_SOURCE_LENGTH) : null,
    offset: tab.offset ?? 0,
    folder: saveFolders.get(tab.key) ?? null,
  });
}
