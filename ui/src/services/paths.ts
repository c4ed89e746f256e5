/**
 * Path texts as the page handles them: compared as text, letter case
 * counting, with either "/" or "\" as a separator, so a tree, a tab and the
 * engine's answers agree without asking the engine again.
 */

const TrailingSeparators = /[\\/]+$/;

/** Whether `path` is `folder` itself or lies anywhere under it. */
export function within(path: string, folder: string): boolean {
  if (path === folder) return true;
  if (!path.startsWith(folder)) return false;
  const next = path[folder.length];
  return next === "/" || next === "\\";
}

/** The part of a path after its last "/" or "\" (a trailing separator gives ""). */
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The last component of a path, trailing separators ignored ("/w/notes/" gives "notes"). */
export function lastComponent(path: string): string {
  const trimmed = path.replace(TrailingSeparators, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut < 0 ? trimmed : trimmed.slice(cut + 1);
}

/** The folder that holds a path ("" when it has no separator). */
export function parentFolder(path: string): string {
  const trimmed = path.replace(TrailingSeparators, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut < 0) return "";
  return cut === 0 ? trimmed.slice(0, 1) : trimmed.slice(0, cut);
}

/** The separator that paths under `folder` use: "\" for a folder written only with it, else "/". */
export function separatorOf(folder: string): "/" | "\\" {
  return folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
}

/** `name` inside `folder`, joined with the folder's own separator. */
export function childPath(folder: string, name: string): string {
  return folder.replace(TrailingSeparators, "") + separatorOf(folder) + name;
}

/** Where `path` ends up when the item at `from` moves to `to` (null when it is not within `from`). */
export function movedPath(path: string, from: string, to: string): string | null {
  if (!within(path, from)) return null;
  return to + path.slice(from.length);
}
