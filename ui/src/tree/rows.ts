/**
 * The tree as the rows it shows, and the pure rules on them: order, the
 * keyboard's moves, find-as-you-type and where a dragged item may land.
 * Kept apart from the component so the rules can be checked without a page.
 */
import { parentFolder, within } from "../services/paths";
import type { Entry, Folder } from "./folderListing";

/** A row of the tree: an item, or a folder's button for its next page. */
export type Row =
  | { kind: "entry"; entry: Entry; depth: number; folder: string }
  | { kind: "more"; folder: string; depth: number; loading: boolean };

/** A row's start indent in pixels. */
export function rowIndent(depth: number): number {
  return 18 + 14 * depth;
}

/** The key a row is focused and found by. */
export function rowKey(row: Row): string {
  return row.kind === "entry" ? row.entry.path : `more:${row.folder}`;
}

/** Folders first, then names as the reader's language orders them (numbers by value, case and accents alike). */
export function sortEntries(entries: readonly Entry[], language: string): Entry[] {
  const collator = new Intl.Collator(language, { numeric: true, sensitivity: "base" });
  return [...entries].sort((a, b) => Number(b.directory) - Number(a.directory) || collator.compare(a.name, b.name));
}

/** Every visible row under `root`, depth first, leaving out hidden paths. */
export function visibleRows(
  root: string,
  folders: ReadonlyMap<string, Folder>,
  expanded: ReadonlySet<string>,
  hidden: ReadonlySet<string>,
  language: string,
): Row[] {
  const rows: Row[] = [];
  const walk = (path: string, depth: number) => {
    const folder = folders.get(path);
    if (!folder) return;
    for (const entry of sortEntries(folder.entries, language)) {
      if (hidden.has(entry.path)) continue;
      rows.push({ kind: "entry", entry, depth, folder: path });
      if (entry.directory && expanded.has(entry.path)) walk(entry.path, depth + 1);
    }
    if (folder.next !== null && (folder.loading || folder.next > 0)) {
      rows.push({ kind: "more", folder: path, depth, loading: folder.loading });
    }
  };
  walk(root, 0);
  return rows;
}

/** What a key does on the focused row. */
export type TreeMove =
  | { type: "focus"; index: number }
  | { type: "expand"; path: string }
  | { type: "collapse"; path: string }
  | { type: "none" };

/** The effect of an arrow, Home or End on the row at `index` (the arrow pair swapped right to left). */
export function treeMove(rows: readonly Row[], index: number, key: string, expanded: ReadonlySet<string>, rtl: boolean): TreeMove {
  const row = rows[index];
  if (!row) return rows.length ? { type: "focus", index: 0 } : { type: "none" };
  const inward = rtl ? "ArrowLeft" : "ArrowRight";
  const outward = rtl ? "ArrowRight" : "ArrowLeft";
  switch (key) {
    case "ArrowDown":
      return { type: "focus", index: Math.min(rows.length - 1, index + 1) };
    case "ArrowUp":
      return { type: "focus", index: Math.max(0, index - 1) };
    case "Home":
      return { type: "focus", index: 0 };
    case "End":
      return { type: "focus", index: rows.length - 1 };
  }
  const folderRow = row.kind === "entry" && row.entry.directory;
  const open = folderRow && expanded.has(row.entry.path);
  if (key === inward) {
    if (!folderRow) return { type: "none" };
    if (!open) return { type: "expand", path: row.entry.path };
    const child = rows[index + 1];
    return child && child.depth === row.depth + 1 ? { type: "focus", index: index + 1 } : { type: "none" };
  }
  if (key === outward) {
    if (open) return { type: "collapse", path: row.entry.path };
    for (let i = index - 1; i >= 0; i--) if (rows[i]!.depth < row.depth) return { type: "focus", index: i };
    return { type: "none" };
  }
  return { type: "none" };
}

/** The next row after `index`, wrapping, whose name starts with `typed`, both case-folded; -1 when none. */
export function findByPrefix(rows: readonly Row[], index: number, typed: string, language: string): number {
  const fold = (text: string) => text.toLocaleLowerCase(language);
  const prefix = fold(typed);
  for (let step = 1; step <= rows.length; step++) {
    const i = (index + step) % rows.length;
    const row = rows[i]!;
    if (row.kind === "entry" && fold(row.entry.name).startsWith(prefix)) return i;
  }
  return -1;
}

/**
 * The folder a dragged item would move into, given what the pointer is over:
 * a folder row means that folder, a file row its folder, the tree's empty
 * space or heading the workspace. Null when the move would change nothing or
 * put a folder inside itself.
 */
export function dropTarget(dragged: Entry, over: Entry | "workspace" | null, root: string): string | null {
  if (over === null) return null;
  const folder = over === "workspace" ? root : over.directory ? over.path : parentFolder(over.path);
  if (folder === parentFolder(dragged.path)) return null;
  if (within(folder, dragged.path)) return null;
  return folder;
}

/** After a delete, where the focus goes: the next row outside the deleted item, else the row before; null to forget it. */
export function focusAfterDelete(rows: readonly Row[], focused: string | null, deleted: string): string | null {
  if (focused === null) return null;
  const index = rows.findIndex((r) => rowKey(r) === focused);
  if (focused !== deleted) return within(focused, deleted) ? null : focused;
  const outside = (r: Row) => r.kind !== "entry" || !within(r.entry.path, deleted);
  for (let i = index + 1; i < rows.length; i++) if (outside(rows[i]!)) return rowKey(rows[i]!);
  for (let i = index - 1; i >= 0; i--) if (outside(rows[i]!)) return rowKey(rows[i]!);
  return null;
}
