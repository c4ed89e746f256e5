/**
 * Heading anchors of a Markdown text, the way links in the program's
 * documents name them ("#intro", "#intro-1"): used to land on the heading a
 * link points at.
 */

const Dropped = /[^\p{L}\p{M}\p{N}\p{Pc}\- ]/gu;

/** The anchor of one heading text: lower case, only letters, marks, numbers, connectors, "-" and spaces, spaces as "-". */
export function anchor(text: string): string {
  return text.toLowerCase().replace(Dropped, "").replace(/ /g, "-");
}

/** The anchors of headings in order; a repeated one gets "-1", "-2" … after its base, never one already taken. */
export function anchors(texts: readonly string[]): string[] {
  const taken = new Set<string>();
  const counts = new Map<string, number>();
  return texts.map((text) => {
    const base = anchor(text);
    let result = base;
    if (taken.has(result)) {
      let n = counts.get(base) ?? 0;
      do result = `${base}-${++n}`;
      while (taken.has(result));
      counts.set(base, n);
    }
    taken.add(result);
    return result;
  });
}

const isBlank = (c: string | undefined) => c === " " || c === "\t";

/** The text of an ATX heading line without its marks, or null when the line is none. One pass over the line. */
export function atxText(line: string): string | null {
  let i = 0;
  while (i < 3 && line[i] === " ") i++;
  let level = 0;
  while (line[i + level] === "#") level++;
  if (level < 1 || level > 6) return null;
  i += level;
  if (i < line.length && !isBlank(line[i])) return null;
  let start = i;
  let end = line.length;
  while (start < end && isBlank(line[start])) start++;
  while (end > start && isBlank(line[end - 1])) end--;
  let close = end;
  while (close > start && line[close - 1] === "#") close--;
  if (close < end && (close === start || isBlank(line[close - 1]))) {
    end = close;
    while (end > start && isBlank(line[end - 1])) end--;
  }
  return line.slice(start, end);
}

/** A heading of a Markdown text: its text, its line (from 0) and its anchor. */
export interface MarkdownHeading {
  text: string;
  line: number;
  anchor: string;
}

const Fence = /^ {0,3}(`{3,}|~{3,})/;
const Underline = /^ {0,3}(=+|-+)[ \t]*$/;
const ListOrQuote = /^ {0,3}([-*+][ \t]|\d{1,9}[.)][ \t]|>)/;
const LinkDestination = /\]\([^)]*\)/g;

// "[a](b)" reads "[a]": only up to the last ")", so a stray "(" costs nothing.
function withoutDestinations(text: string): string {
  const last = text.lastIndexOf(")");
  if (last < 0) return text;
  return text.slice(0, last + 1).replace(LinkDestination, "]") + text.slice(last + 1);
}

/** The ATX and setext headings outside fenced code, with their anchors. */
export function markdownHeadings(markdown: string): MarkdownHeading[] {
  const lines = markdown.split("\n");
  const found: { text: string; line: number }[] = [];
  let fence: string | null = null;
  for (let n = 0; n < lines.length; n++) {
    const line = lines[n]!;
    const opening = Fence.exec(line);
    if (fence !== null) {
      if (opening && opening[1]![0] === fence[0] && opening[1]!.length >= fence.length && line.trim() === opening[0].trim()) fence = null;
      continue;
    }
    if (opening) {
      fence = opening[1]!;
      continue;
    }
    const atx = atxText(line);
    if (atx !== null) {
      found.push({ text: atx, line: n });
      continue;
    }
    const next = lines[n + 1];
    if (line.trim() !== "" && next !== undefined && Underline.test(next) && !ListOrQuote.test(line)) {
      found.push({ text: line.trim(), line: n });
      n++;
    }
  }
  const names = anchors(found.map((h) => withoutDestinations(h.text)));
  return found.map((h, i) => ({ ...h, anchor: names[i]! }));
}
