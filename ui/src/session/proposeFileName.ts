/**
 * The file name a first save offers for an untitled document: its title, or
 * its first line that says anything, cleaned of Markdown and of characters no
 * file name may hold.
 */

/** How much of a document's top is read for its name, in UTF-16 code units. */
export const NAME_SOURCE_LENGTH = 2048;
/** How many lines of that top are looked at. */
export const NAME_LINES = 20;
/** How many characters (code points) a proposed name keeps before its extension. */
export const NAME_LENGTH = 40;

/** Characters a file name never holds; the same set the engine refuses in names it creates. */
const TakenOut = /[\\/:*?"<>|\u0000-\u001f\u007f-\u009f]/gu;
/** Device names that cannot stand before the first "." of a name, whatever the case. */
const Reserved = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const Fence = /^ {0,3}(`{3,}|~{3,})/;
const LetterOrDigit = /[\p{L}\p{N}]/u;

function closesFence(line: string, fence: string): boolean {
  const match = /^ {0,3}(`+|~+)[ \t]*$/.exec(line);
  return !!match && match[1]![0] === fence[0] && match[1]!.length >= fence.length;
}

function topLines(text: string): { lines: string[]; complete: boolean } {
  let top = text.slice(0, NAME_SOURCE_LENGTH);
  const last = top.charCodeAt(top.length - 1);
  if (top.length > 0 && last >= 0xd800 && last <= 0xdbff) top = top.slice(0, -1);
  const all = top.split("\n").map((line) => line.replace(/\r$/, ""));
  const lines = all.slice(0, NAME_LINES);
  return { lines, complete: text.length <= NAME_SOURCE_LENGTH && all.length <= NAME_LINES };
}

/** Where the title search begins: after front matter, or null when the matter runs past what was read. */
function searchStart(lines: readonly string[], complete: boolean): number | null {
  const first = (lines[0] ?? "").replace(/[ \t]+$/, "");
  if ((first !== "---" && first !== "+++") || lines.length < 2 || lines[1]!.trim() === "") return 0;
  for (let i = 1; i < lines.length; i++) {
    if (lines[i]!.replace(/[ \t]+$/, "") === first) return i + 1;
  }
  return complete ? 0 : null;
}

const NAMED: Readonly<Record<string, string>> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };
const REFERENCE = /&(?:#[xX]([\da-fA-F]{1,6})|#(\d{1,7})|([A-Za-z]+));/g;
const ESCAPED = /\\([!-/:-@[-`{-~])/g;

/** The characters a line spells as character references or escapes, as a reader of it sees them. */
function unspelled(line: string): string {
  return line
    .replace(REFERENCE, (all, hex: string | undefined, decimal: string | undefined, name: string | undefined) => {
      if (name !== undefined) return NAMED[name] ?? all;
      const code = parseInt(hex ?? decimal!, hex !== undefined ? 16 : 10);
      return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : "\ufffd";
    })
    .replace(ESCAPED, "$1");
}

/** A line of Markdown as the words it shows, with nothing a file name cannot hold. */
export function cleanLine(line: string): string {
  return unspelled(line)
    .trim()
    .replace(/^#+(?=[ \t]|$)[ \t]*/, "")
    .replace(/[ \t]+#+$/, "")
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/!?\[([^\]]*)\]\[[^\]]*\]/g, "$1")
    .replace(/[`*]|~~/g, "")
    .replace(/(^|[^\p{L}\p{N}_])_+/gu, "$1")
    .replace(/_+(?=$|[^\p{L}\p{N}_])/gu, "")
    .replace(/\s+/gu, " ")
    .replace(TakenOut, "")
    .replace(/ {2,}/g, " ")
    .replace(/^[.\s]+|[.\s]+$/gu, "");
}

function nameFrom(line: string, kind: "markdown" | "text"): string | null {
  const stem = [...line].slice(0, NAME_LENGTH).join("").replace(/[.\s]+$/u, "");
  if (Reserved.test(stem.split(".")[0]!)) return null;
  return stem + (kind === "text" ? ".txt" : ".md");
}

/**
 * A file name for a document that has none yet: the cleaned first line with
 * a letter or digit (after front matter, outside fenced code), cut to 40
 * characters, with ".txt" for plain text and ".md" otherwise; `fallback` when
 * no line serves or the line is a reserved device name.
 */
export function proposeFileName(text: string, kind: "markdown" | "text", fallback: string): string {
  const { lines, complete } = topLines(text);
  const start = searchStart(lines, complete);
  if (start === null) return fallback;
  for (let i = start; i < lines.length; i++) {
    const fence = Fence.exec(lines[i]!);
    if (fence) {
      let j = i + 1;
      while (j < lines.length && !closesFence(lines[j]!, fence[1]!)) j++;
      i = j;
      continue;
    }
    const cleaned = cleanLine(lines[i]!);
    if (!LetterOrDigit.test(cleaned)) continue;
    return nameFrom(cleaned, kind) ?? fallback;
  }
  return fallback;
}
