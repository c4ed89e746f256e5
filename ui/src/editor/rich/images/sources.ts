/**
 * Which picture sources the writing view may draw, and how: a document's own
 * pictures come from the engine, pictures on the web over https load
 * directly, and anything else (another scheme, a script address, text with
 * control characters) is never loaded.
 */
import { safeUrl } from "../address";

export { safeUrl };

/** A picture on the web, loaded directly. */
export function isRemote(src: string): boolean {
  return /^https:\/\//i.test(src);
}

/** Letters and a colon that are a scheme, not a drive letter followed by a slash or backslash. */
export function hasScheme(src: string): boolean {
  if (!/^[a-z][a-z0-9+.-]*:/i.test(src)) return false;
  return !/^[a-z]:[\\/]/i.test(src);
}

export type SourceKind = "unsafe" | "remote" | "other-scheme" | "local";

/** How a picture's source is drawn: not at all, loaded directly, or asked of the engine as the document's own. */
export function sourceKind(src: string): SourceKind {
  if (!safeUrl(src)) return "unsafe";
  if (isRemote(src)) return "remote";
  if (hasScheme(src)) return "other-scheme";
  return "local";
}
