/**
 * Reading the blocks most chapters are made of without the Markdown library:
 * paragraphs of prose with emphasis, strong text, inline code and links,
 * ATX headings and tight `- ` lists of one-line items of the same, and fenced
 * code with a one-word language. The library makes an object for every token
 * and joins them again, which is most of reading a long chapter; a block that
 * matches the narrow forms below is read here straight into the tree the
 * library would give, with the same positions, and anything else, or any
 * doubt, is left to the library.
 *
 * What is read here is chosen so that no rule of CommonMark or GFM can read
 * it otherwise: no line starts with what may open another block, no
 * character may start syntax that is not read here (`_`, `~`, `<`, `&`, `\`,
 * `|`, `^`, `!` before `[`, a literal link's `@`, `www.` or `http://`), an
 * emphasis mark stands between a space or an opening mark and a letter or
 * digit, or between those the other way round, so it can only open or only
 * close, and no line has spaces at either end.
 */
import type { Code, Heading, List, ListItem, Paragraph, PhrasingContent, Root, RootContent, Text } from "mdast";
import { definitionsOf, Labels, move, moved, pieceStarts, readDefining } from "./pieces";

interface Point {
  line: number;
  column: number;
  offset: number;
}

/** Every literal link the GFM reader finds in text (a URL after `http://`, `https://` or `www.`, an address with `@`) holds one of these. */
export const MAY_LINK = /@|https?:\/\/|www\./i;

/**
 * Reads `text` as `parse` does, with the common blocks read here: the text is
 * cut before every block that starts at the margin after a blank line (where
 * the pieces of a long document are cut), each part that is one common block
 * is read here, and each run of the other parts is read by `parse` at once.
 */
export function parseWithCommonBlocks(text: string, parse: (text: string) => Root): Root {
  const starts = pieceStarts(text, 1, Infinity, undefined, true);
  if (starts.length === 1) return parse(text);
  // A run that holds no bracket holds no reference and no definition: only the others are read with the labels.
  const definitions = definitionsOf(text);
  const labels = new Labels();
  let whole = false;
  const children: RootContent[] = [];
  let line = 1;
  let runFrom = -1;
  let runLine = 0;
  // The reader's tree starts at the text's start and ends where its last part does.
  let end: NonNullable<Root["position"]>["end"] | undefined;
  const flush = (to: number) => {
    if (runFrom < 0 || whole) return;
    const run = text.slice(runFrom, to);
    const tree = run.includes("[") ? readDefining(run, parse, definitions, labels) : parse(run);
    if (!tree) {
      whole = true;
      return;
    }
    for (const child of tree.children) move(child, runLine - 1, runFrom);
    children.push(...tree.children);
    if (tree.position) end = moved(tree.position.end, runLine - 1, runFrom);
    runFrom = -1;
  };
  for (let i = 0; i < starts.length && !whole; i++) {
    const from = starts[i]!;
    const to = starts[i + 1] ?? text.length;
    const blocks = commonBlocks(text, from, to, line);
    if (blocks) {
      flush(from);
      children.push(...blocks);
      end = endOf(text, from, to, line);
    } else if (runFrom < 0) {
      runFrom = from;
      runLine = line;
    }
    for (let n = text.indexOf("\n", from); n >= 0 && n < to; n = text.indexOf("\n", n + 1)) line++;
  }
  flush(text.length);
  if (whole || !labels.same()) return parse(text);
  const root: Root = { type: "root", children };
  if (end) root.position = { start: { line: 1, column: 1, offset: 0 }, end };
  return root;
}

/** Where the reader's tree of `text.slice(from, to)`, whose first line is `line`, ends: the end of its last line ending. */
function endOf(text: string, from: number, to: number, line: number): Point {
  let lines = line;
  let lineStart = from;
  for (let n = text.indexOf("\n", from); n >= 0 && n < to; n = text.indexOf("\n", n + 1)) {
    lines++;
    lineStart = n + 1;
  }
  return { line: lines, column: to - lineStart + 1, offset: to };
}

/**
 * The common blocks that `text.slice(from, to)` is, with the blank lines
 * after them, or null. A part of the text cut as above holds one block, and
 * a list after it where the list's items follow it (they are no cut). `line`
 * is the line `from` is on.
 */
export function commonBlocks(text: string, from: number, to: number, line: number): RootContent[] | null {
  let end = to;
  while (end > from && text.charCodeAt(end - 1) === LF) end--;
  if (end === from || MAY_LINK.test(text.slice(from, end))) return null;
  const at = new Places(text, from, line);
  let firstEnd: number;
  let first: RootContent | null;
  if (text.startsWith("```", from)) {
    first = fencedCode(text, from, end, at);
    firstEnd = first ? first.position!.end.offset! : end;
  } else {
    // A blank line ends a paragraph or a heading; what follows it here is a list.
    const blank = text.indexOf("\n\n", from);
    firstEnd = blank < 0 || blank >= end ? end : blank;
    const code = text.charCodeAt(from);
    first = code === HASH ? heading(text, from, firstEnd, at) : code === DASH ? bulletList(text, from, firstEnd, at) : paragraph(text, from, firstEnd, at);
  }
  if (!first) return null;
  if (firstEnd === end) return [first];
  // Two lists with a blank line between are one loose list.
  if (first.type === "list") return null;
  let listFrom = firstEnd;
  while (text.charCodeAt(listFrom) === LF) listFrom++;
  const list = bulletList(text, listFrom, end, at);
  return list ? [first, list] : null;
}

const LF = 10;
const SPACE = 32;
const HASH = 35;
const DASH = 45;
const STAR = 42;
const TICK = 96;
const BRACKET = 91;
const BOM = 0xfeff;

/** Positions in the text by offset, for offsets asked in order from `from`. */
class Places {
  private lineStart: number;
  private line: number;
  private scanned: number;
  constructor(
    private readonly text: string,
    from: number,
    line: number,
  ) {
    this.lineStart = from;
    this.line = line;
    this.scanned = from;
  }
  at(offset: number): Point {
    for (let n = this.text.indexOf("\n", this.scanned); n >= 0 && n < offset; n = this.text.indexOf("\n", n + 1)) {
      this.line++;
      this.lineStart = n + 1;
    }
    this.scanned = Math.max(this.scanned, offset);
    return { line: this.line, column: offset - this.lineStart + 1, offset };
  }
}

function position(at: Places, from: number, to: number) {
  return { start: at.at(from), end: at.at(to) };
}

function heading(text: string, from: number, end: number, at: Places): Heading | null {
  let depth = 0;
  while (text.charCodeAt(from + depth) === HASH) depth++;
  const content = from + depth + 1;
  if (depth > 6 || text.charCodeAt(from + depth) !== SPACE || content >= end || text.slice(from, end).includes("\n")) return null;
  // Spaces after the marks, or marks at the end, would be left out of the text.
  const lastCode = text.charCodeAt(end - 1);
  if (text.charCodeAt(content) === SPACE || lastCode === HASH || lastCode === SPACE) return null;
  const start = at.at(from);
  const children = phrasing(text, content, end, at);
  if (!children) return null;
  return { type: "heading", depth: depth as Heading["depth"], children, position: { start, end: at.at(end) } };
}

/** A fence of three backticks with a language of one word or none, its code, and a fence of three backticks. */
function fencedCode(text: string, from: number, end: number, at: Places): Code | null {
  const infoEnd = text.indexOf("\n", from);
  if (infoEnd < 0 || infoEnd >= end) return null;
  const info = text.slice(from + 3, infoEnd);
  if (!/^[A-Za-z0-9+-]*$/.test(info)) return null;
  const closing = text.indexOf("\n```", infoEnd) + 1;
  const closingEnd = closing + 3;
  if (closing === 0 || closingEnd > end || (closingEnd < end && text.charCodeAt(closingEnd) !== LF)) return null;
  const body = text.slice(infoEnd + 1, closing - 1);
  // A line that could close the fence early, and what the reader changes in code (tabs, carriage returns, NUL).
  if (/^ {0,3}(?:```|~~~)|[\0\t\r]/m.test(body)) return null;
  return { type: "code", lang: info || null, meta: null, value: body, position: position(at, from, closingEnd) };
}

/** Characters that are text wherever they stand inside a line of a common paragraph. */
function isPlain(code: number): boolean {
  if (code >= 0x80) return code !== BOM;
  return PLAIN[code] === 1;
}
const PLAIN = new Uint8Array(128);
for (const c of "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:?'\"()-/%+=#$>") PLAIN[c.charCodeAt(0)] = 1;

function isAlnum(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

/** What may stand before an opening emphasis mark, besides a line's start. */
const BEFORE_OPEN = new Set([SPACE, 40, 34, 39]); // space ( " '
/** What may stand after a closing emphasis mark, besides a line's end. */
const AFTER_CLOSE = new Set([SPACE, 44, 46, 59, 58, 63, 33, 41, 34, 39]); // space , . ; : ? ! ) " '

/** How a line of a common paragraph may start: a letter, a digit, anything past ASCII, or inline syntax read here. */
function startsLine(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  if (code >= 0x80) return code !== BOM;
  if (isAlnum(code)) return !/^\d{1,9}[.)]/.test(text.slice(at, at + 11));
  // A backtick or an emphasis mark is looked at by the inline reading; three backticks open a fence.
  if (code === TICK) return !text.startsWith("```", at);
  return code === STAR || code === BRACKET || code === 40 || code === 34 || code === 39;
}

function paragraph(text: string, from: number, end: number, at: Places): Paragraph | null {
  for (let lineStart = from; ; ) {
    if (!startsLine(text, lineStart)) return null;
    const lineEnd = text.indexOf("\n", lineStart);
    const stop = lineEnd < 0 || lineEnd > end ? end : lineEnd;
    if (text.charCodeAt(stop - 1) === SPACE) return null;
    if (stop >= end) break;
    lineStart = stop + 1;
  }
  const start = at.at(from);
  const children = phrasing(text, from, end, at);
  if (!children) return null;
  return { type: "paragraph", children, position: { start, end: at.at(end) } };
}

/** A tight list of `- ` items of one line each, every line an item. */
function bulletList(text: string, from: number, end: number, at: Places): List | null {
  const items: ListItem[] = [];
  const start = at.at(from);
  for (let lineStart = from; lineStart < end; ) {
    const lineEnd = text.indexOf("\n", lineStart);
    const stop = lineEnd < 0 || lineEnd > end ? end : lineEnd;
    const content = lineStart + 2;
    if (text.charCodeAt(lineStart) !== DASH || text.charCodeAt(lineStart + 1) !== SPACE || content >= stop) return null;
    if (!startsLine(text, content) || text.charCodeAt(stop - 1) === SPACE) return null;
    const itemStart = at.at(lineStart);
    const paragraphStart = at.at(content);
    const children = phrasing(text, content, stop, at);
    if (!children) return null;
    const itemEnd = at.at(stop);
    const paragraph: Paragraph = { type: "paragraph", children, position: { start: paragraphStart, end: itemEnd } };
    items.push({ type: "listItem", spread: false, checked: null, children: [paragraph], position: { start: itemStart, end: itemEnd } });
    lineStart = stop + 1;
  }
  return { type: "list", ordered: false, start: null, spread: false, children: items, position: { start, end: at.at(end) } };
}

/** The inline content of `text.slice(from, to)`, or null where it holds anything not read here. */
function phrasing(text: string, from: number, to: number, at: Places): PhrasingContent[] | null {
  const nodes: PhrasingContent[] = [];
  let textFrom = from;
  const plainText = (end: number) => {
    if (end > textFrom) nodes.push({ type: "text", value: text.slice(textFrom, end), position: position(at, textFrom, end) } as Text);
  };
  for (let i = from; i < to; ) {
    const code = text.charCodeAt(i);
    if (code === LF || isPlain(code)) {
      i++;
      continue;
    }
    if (code === STAR) {
      const size = text.charCodeAt(i + 1) === STAR ? 2 : 1;
      const before = i === from ? SPACE : text.charCodeAt(i - 1);
      if (!(before === LF || BEFORE_OPEN.has(before)) || !isAlnum(text.charCodeAt(i + size))) return null;
      const close = text.indexOf("*", i + size);
      if (close < 0 || close + size > to) return null;
      for (let j = i + size; j < close; j++) {
        const inner = text.charCodeAt(j);
        if (inner === LF || !isPlain(inner)) return null;
      }
      const after = close + size === to ? SPACE : text.charCodeAt(close + size);
      if (!isAlnum(text.charCodeAt(close - 1)) || text.charCodeAt(close + size - 1) !== STAR || after === STAR || !(after === LF || AFTER_CLOSE.has(after))) return null;
      plainText(i);
      const start = at.at(i);
      const inner: Text = { type: "text", value: text.slice(i + size, close), position: position(at, i + size, close) };
      const span = { start, end: at.at(close + size) };
      nodes.push(size === 1 ? { type: "emphasis", children: [inner], position: span } : { type: "strong", children: [inner], position: span });
      i = textFrom = close + size;
      continue;
    }
    if (code === TICK) {
      const close = text.indexOf("`", i + 1);
      if (close < 0 || close >= to || text.charCodeAt(i + 1) === TICK || text.charCodeAt(close + 1) === TICK) return null;
      for (let j = i + 1; j < close; j++) {
        const inner = text.charCodeAt(j);
        if (inner < SPACE || inner === 127) return null;
      }
      // A space at an edge of the code may be taken off by the reader.
      if (text.charCodeAt(i + 1) === SPACE || text.charCodeAt(close - 1) === SPACE) return null;
      plainText(i);
      nodes.push({ type: "inlineCode", value: text.slice(i + 1, close), position: position(at, i, close + 1) });
      i = textFrom = close + 1;
      continue;
    }
    if (code === BRACKET) {
      const label = text.indexOf("]", i + 1);
      if (label < 0 || label + 1 >= to || text.charCodeAt(label + 1) !== 40) return null;
      for (let j = i + 1; j < label; j++) {
        const inner = text.charCodeAt(j);
        if (inner === LF || !isPlain(inner)) return null;
      }
      if (label === i + 1 || text.charCodeAt(i + 1) === SPACE || text.charCodeAt(label - 1) === SPACE) return null;
      const destination = text.indexOf(")", label + 2);
      if (destination < 0 || destination >= to || destination === label + 2) return null;
      const url = text.slice(label + 2, destination);
      if (!/^[A-Za-z0-9._/#-]+$/.test(url)) return null;
      plainText(i);
      const start = at.at(i);
      const inner: Text = { type: "text", value: text.slice(i + 1, label), position: position(at, i + 1, label) };
      nodes.push({ type: "link", title: null, url, children: [inner], position: { start, end: at.at(destination + 1) } });
      i = textFrom = destination + 1;
      continue;
    }
    if (code === 33 && text.charCodeAt(i + 1) !== BRACKET) {
      i++;
      continue;
    }
    return null;
  }
  plainText(to);
  return nodes;
}
