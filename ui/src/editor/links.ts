/**
 * What a link written in a document points at, how a relative reference is
 * resolved, how a dropped file becomes a relative link, and where a link sits
 * in a plain line of source. Both views follow links through here, so every
 * place follows a link the same way.
 */
import { middleEllipsis } from "../i18n/columns";

/** Where a link leads. */
export type LinkTarget =
  | { kind: "external"; url: string }
  | { kind: "document"; path: string; anchor?: string }
  | { kind: "anchor"; anchor: string }
  | { kind: "unsaved" };

const OPENABLE = /^(https?:|mailto:)/i;
const DOCUMENT = /\.(md|markdown|mdown|txt)$/i;
const SCHEME = /^[a-z][a-z0-9+.-]+:/i;
const DRIVE = /^[a-z]:[\\/]/i;

/** Whether a path is written the Windows way (drive letter at the start, or any backslash). */
export function isWindowsPath(path: string): boolean {
  return DRIVE.test(path) || path.includes("\\");
}

function decodeLoosely(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The anchor of a reference: after the first "#", percent escapes decoded where they are valid. */
export function linkAnchor(href: string): string {
  const at = href.indexOf("#");
  return at < 0 ? "" : decodeLoosely(href.slice(at + 1));
}

/** What `href`, written in the document at `documentPath` (null when never saved), points at; null for nowhere. */
export function linkTarget(href: string, documentPath: string | null): LinkTarget | null {
  const ref = href.trim();
  if (!ref) return null;
  if (SCHEME.test(ref)) return OPENABLE.test(ref) ? { kind: "external", url: ref } : null;
  if (ref.startsWith("#")) {
    const anchor = linkAnchor(ref);
    return anchor ? { kind: "anchor", anchor } : null;
  }
  if (ref.startsWith("/") || ref.startsWith("\\") || DRIVE.test(ref)) return null;
  const hash = ref.indexOf("#");
  const path = hash < 0 ? ref : ref.slice(0, hash);
  if (!DOCUMENT.test(path)) return null;
  if (documentPath === null) return { kind: "unsaved" };
  const target: LinkTarget = { kind: "document", path: resolveRelative(documentPath, ref) };
  if (hash >= 0) target.anchor = linkAnchor(ref);
  return target;
}

/** The path a relative reference names from the document's folder, in the document path's own separator. */
export function resolveRelative(documentPath: string, reference: string): string {
  const separator = isWindowsPath(documentPath) ? "\\" : "/";
  const hash = reference.indexOf("#");
  const decoded = decodeLoosely(hash < 0 ? reference : reference.slice(0, hash));
  const segments = documentPath.split(/[\\/]/);
  segments.pop();
  for (const segment of decoded.split(/[\\/]/)) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  return segments.join(separator);
}

function encodeSegment(segment: string): string {
  return encodeURIComponent(segment)
    .replace(/[!'*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`)
    .replace(/\(/g, "%28")
    .replace(/\)/g, "%29")
    .replace(/%3a/gi, ":");
}

/** The link destination for a file dropped into the document at `documentPath` (null when never saved). */
export function relativeReference(documentPath: string | null, filePath: string): string {
  const file = filePath.split(/[\\/]/);
  const write = (segments: string[]) => segments.map(encodeSegment).join("/");
  if (documentPath === null) return write(file);
  const folder = documentPath.split(/[\\/]/);
  folder.pop();
  const loose = isWindowsPath(documentPath) || isWindowsPath(filePath);
  const same = (a: string, b: string) => (loose ? a.toLowerCase() === b.toLowerCase() : a === b);
  if (folder.length === 0 || !same(folder[0], file[0])) return write(file);
  let shared = 0;
  while (shared < folder.length && shared < file.length - 1 && same(folder[shared], file[shared])) shared++;
  const up = new Array<string>(folder.length - shared).fill("..");
  return write([...up, ...file.slice(shared)]);
}

/**
 * The plain-text link finder: an inline link with an angle-bracketed
 * destination, an inline link, an autolink, or a bare address at the start of
 * the line or after white space or "(".
 */
export const SOURCE_LINK =
  /\[[^\]\n]*\]\(\s*<([^>\n]*)>[^)]*\)|\[[^\]\n]*\]\(\s*([^\s)]+)[^)]*\)|<((?:https?:|mailto:)[^>\s]+)>|(?:^|(?<=[\s(]))((?:https?:\/\/|mailto:)[^\s)<>"'\]]+)/gi;

/** The destination of the link under the zero-based `column` of `line` (both ends included), or null. */
export function sourceLinkAt(line: string, column: number): string | null {
  SOURCE_LINK.lastIndex = 0;
  for (const match of line.matchAll(SOURCE_LINK)) {
    const start = match.index;
    const end = start + match[0].length;
    const destination = match[1] ?? match[2] ?? match[3] ?? match[4];
    if (destination === undefined) continue;
    if (column >= start && column <= end) return destination;
    if (start > column) break;
  }
  return null;
}

/** How many single-width characters of an address fit in a width of `pixels`. */
export function addressBudget(pixels: number, fontSize = 12.5): number {
  return Math.max(12, Math.floor(pixels / (fontSize * 0.55)));
}

/** A long address hollowed out from the middle to fit `pixels`; the end of an address says which page it is. */
export function shortenAddress(href: string, pixels: number): string {
  return middleEllipsis(href, addressBudget(pixels));
}

/** A localized error of following a link: its message key. */
export interface LinkFailure {
  key: string;
  values?: Record<string, string>;
  cause?: unknown;
}

/** What following a link needs from the window. */
export interface LinkActions {
  openDocument(path: string, anchor?: string): void;
  report(failure: LinkFailure): void;
  /** Goes to a heading in the editor the link was followed in; false when there is none. */
  reveal(anchor: string): boolean;
  /** Asks the engine to open a web or mail address. */
  openExternal(url: string): Promise<unknown>;
}

/** Follows `href`, written in the document at `documentPath`, as its kind asks. */
export function followLink(href: string, documentPath: string | null, actions: LinkActions): void {
  const target = linkTarget(href, documentPath);
  if (!target) return actions.report({ key: "ui.linkNotOpenable" });
  switch (target.kind) {
    case "unsaved":
      return actions.report({ key: "ui.linkNeedsSaving" });
    case "anchor":
      if (!actions.reveal(target.anchor)) actions.report({ key: "ui.anchorMissing", values: { anchor: target.anchor } });
      return;
    case "document":
      return actions.openDocument(target.path, target.anchor);
    case "external":
      actions.openExternal(target.url).catch((cause: unknown) => actions.report({ key: "ui.linkNotOpenable", cause }));
  }
}

/**
 * Marks `root` with `data-follow-links` while Ctrl (Command on a Mac) is held,
 * so the stylesheet can show links as followable. Gives the function that
 * stops watching. An attribute, because the editor rewrites its root's classes.
 */
export function watchLinkModifier(root: HTMLElement, mac: boolean): () => void {
  const set = (on: boolean) => {
    if (on) root.setAttribute("data-follow-links", "");
    else root.removeAttribute("data-follow-links");
  };
  const onKey = (event: KeyboardEvent) => set(mac ? event.metaKey : event.ctrlKey);
  const onBlur = () => set(false);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("keyup", onKey, true);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("keyup", onKey, true);
    window.removeEventListener("blur", onBlur);
    set(false);
  };
}
