/**
 * The file name and place an export suggests: the document's first heading made
 * safe for any file system, else its own name, else the untitled label, beside the
 * document's file when it has one.
 */

/** What the suggestion is made from. */
export interface ExportNameSource {
  name: string;
  path: string | null;
  /** The document's first heading, when known. */
  heading?: string | null;
  /** The label of an untitled file, in the interface language. */
  untitled: string;
}

const NameLimit = 80;
// Characters no file name may hold on one of the desktops, and the control characters.
const Forbidden = /[/\\:*?"<>|\u0000-\u001f\u007f]/gu;

/** A text as a file name: white-space runs as one space, forbidden characters gone, 80 code points, no dots or blanks at the ends. */
export function fileNameSafe(text: string): string {
  const kept = text.replace(/\s+/gu, " ").replace(Forbidden, "");
  return [...kept].slice(0, NameLimit).join("").replace(/^[.\s]+|[.\s]+$/gu, "");
}

/** The name without its last "." and what follows, when something follows it. */
function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}

/** The suggested file name for an export to `format`. */
export function exportFileName(source: ExportNameSource, format: string): string {
  const stem =
    [source.heading ?? "", withoutExtension(source.name), withoutExtension(source.untitled)].map(fileNameSafe).find((s) => s !== "") ??
    "document";
  return `${stem}.${format}`;
}

/** The suggested file name, in the folder of the document's file (either separator), or alone. */
export function exportDestination(source: ExportNameSource, format: string): string {
  const name = exportFileName(source, format);
  const path = source.path ?? "";
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut >= 0 ? path.slice(0, cut + 1) + name : name;
}

/**
 * The language family templates are grouped by: Chinese as traditional or
 * simplified script, any other tag its primary language.
 */
export function languageFamily(tag: string): string {
  const lower = tag.toLowerCase().replace(/_/g, "-");
  if (lower.startsWith("zh")) return /hant|-tw|-hk|-mo/.test(lower) ? "zh-hant" : "zh-hans";
  return lower.split("-")[0] ?? "";
}
