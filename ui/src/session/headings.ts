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

/**
 * Names headings in document order: a repeated anchor gets "-1", "-2" … after
 * its base, never one already taken. Kept as a value so a text read in pieces
 * names its headings exactly as the whole text would.
 */
export class AnchorNames {
  private readonly taken = new Set<string>();
  private readonly counts = new Map<string, number>();

  /** The anchor of the next heading, whose text is `text`. */
  name(text: string): string {
    const base = anchor(text);
    let result = base;
    if (this.taken.has(result)) {
      let n = this.counts.get(base) ?? 0;
      do result = `${base}-${++n}`;
      while (this.taken.has(result));
      this.counts.set(base, n);
    }
    this.taken.add(result);
    return result;
  }
}

/** The anchors of headings in order; a repeated one gets "-1", "-2" … after its base, never one already taken. */
export function anchors(texts: readonly string[]): string[] {
  const names = new AnchorNames();
  return texts.map((text) => names.name(text));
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
/** A heading's text as its anchor reads it: link destinations taken out. */
export function withoutDestinations(text: string): string {
  const last = text.lastIndexOf(")");
  if (last < 0) return text;
  return text.slice(0, last + 1).replace(LinkDestination, "]") + text.slice(last + 1);
}

/** A heading as `HeadingScanner` finds it: its text, its line (from 0) and the offset its line begins at. */
export interface ScannedHeading {
  text: string;
  line: number;
  from: number;
}

/**
 * Finds the ATX and setext headings outside fenced code of a Markdown text
 * handed over one line at a time, so a text too long to hold at once is read
 * in pieces. A setext heading is known only once its underline arrives; a
 * last line is never one.
 */
export class HeadingScanner {
  private fence: string | null = null;
  private candidate: ScannedHeading | null = null;
  private next = 0;

  /** Takes the next line (without its line feed), which begins at `from`; answers the heading it completes, if any. */
  push(line: string, from = 0): ScannedHeading | null {
    const n = this.next++;
    const above = this.candidate;
    this.candidate = null;
    // An underline belongs to the line above and is read no further.
    if (above && Underline.test(line)) return above;
    const opening = Fence.exec(line);
    if (this.fence !== null) {
      const fence = this.fence;
      if (opening && opening[1]![0] === fence[0] && opening[1]!.length >= fence.length && line.trim() === opening[0].trim()) this.fence = null;
      return null;
    }
    if (opening) {
      this.fence = opening[1]!;
      return null;
    }
    const atx = atxText(line);
    if (atx !== null) return { text: atx, line: n, from };
    if (line.trim() !== "" && !ListOrQuote.test(line)) this.candidate = { text: line.trim(), line: n, from };
    return null;
  }
}

/** The ATX and setext headings outside fenced code, with their anchors. */
export function markdownHeadings(markdown: string): MarkdownHeading[] {
  const scanner = new HeadingScanner();
  const found: ScannedHeading[] = [];
  for (const line of markdown.split("\n")) {
    const heading = scanner.push(line);
    if (heading) found.push(heading);
  }
  const names = anchors(found.map((h) => withoutDestinations(h.text)));
  return found.map((h, i) => ({ text: h.text, line: h.line, anchor: names[i]! }));
}
