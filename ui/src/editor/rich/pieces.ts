/**
 * Reading a long document in pieces. The Markdown reader slows down far more
 * than in step with the length of what it reads, so a long document is cut
 * where no block can run across the cut, each piece is read on its own and
 * the trees are joined with their positions moved to the whole text's.
 *
 * A cut lies before a line that starts at the margin after a blank line: such
 * a line closes every open list item, quote, paragraph and indented code. It
 * may not lie inside a fenced code block or formula, nor before a list item
 * (the list would go on), nor inside an HTML block that runs across blank
 * lines (a comment, `pre`, `script` …). Link and footnote definitions reach
 * every block, but only through the labels they define: a piece is read with
 * the document's labels defined after it (`definitionsOf`, `readDefining`),
 * which gives it the whole's tree. A document with a carriage return that ends
 * a line by itself is read whole: the cuts and the line count go by line feeds.
 */
import type { Root, RootContent } from "mdast";

/** Pieces are at least this long (UTF-16 code units); shorter documents are read whole. */
export const PIECE_LENGTH = 16 * 1024;

/** The HTML blocks that run across blank lines, by how they open, and the end each looks for (on its first line, after the opening). */
const LONG_HTML: [RegExp, RegExp][] = [
  [/^<(?:script|pre|style|textarea)(?=[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^<!\[CDATA\[/, /\]\]>/],
  [/^<!--/, /-->/],
  [/^<\?/, /\?>/],
  [/^<![A-Za-z]/, />/],
];

/** The end that the HTML block opened by `line` (from its `<`) looks for on the lines after it, or null when it opens none or ends on its own line. */
function longHtml(line: string): RegExp | null {
  for (const [open, end] of LONG_HTML) {
    const opened = open.exec(line);
    if (opened) return end.test(line.slice(opened[0].length)) ? null : end;
  }
  return null;
}
const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const LONE_CR = /\r(?!\n)/;
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,}|\${2,})(.*)$/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,}|\${2,})[ \t]*$/;
const CR = 13;
const SPACE = 32;
const TAB = 9;
const BACKTICK = 96;
const TILDE = 126;
const DOLLAR = 36;
const LESS = 60;

/**
 * Where the pieces of `text` start (the first is 0); one start when it must be
 * read whole. With `cuts`, the search ends at that many cuts (the rest of the
 * text is not looked at); with `opens`, a cut lies only before a line it takes.
 */
export function pieceStarts(
  text: string, length = PIECE_LENGTH, cuts = Infinity, opens: (line: string) => boolean = () => true, definitions = false,
): number[] {
  const starts = [0];
  if (text.length <= length || (!definitions && text.includes("]:")) || LONE_CR.test(text)) return starts;
  // Lines are looked at by their first characters; only a line that may open or close a fence,
  // or that may take a cut, is cut out of the text and matched. Every carriage return ends a line here.
  let fence: { char: string; size: number } | null = null;
  let html: RegExp | null = null;
  let blankBefore = false;
  let last = 0;
  for (let at = 0; at < text.length; ) {
    const end = text.indexOf("\n", at);
    const stop = end < 0 ? text.length : end;
    const close = stop > at && text.charCodeAt(stop - 1) === CR ? stop - 1 : stop;
    let first = at;
    while (first < close && text.charCodeAt(first) === SPACE) first++;
    const mark = first - at <= 3 && first < close ? text.charCodeAt(first) : 0;
    const fenced = mark === BACKTICK || mark === TILDE || mark === DOLLAR;
    if (html) {
      if (html.test(text.slice(at, close))) html = null;
      blankBefore = false;
    } else if (fence) {
      if (fenced && text[first] === fence.char) {
        const closing = FENCE_CLOSE.exec(text.slice(at, close));
        if (closing && closing[1]![0] === fence.char && closing[1]!.length >= fence.size) fence = null;
      }
      blankBefore = false;
    } else {
      // Only spaces and tabs make a blank line; the reader takes other spaces for text.
      let filled = first;
      while (filled < close && (text.charCodeAt(filled) === SPACE || text.charCodeAt(filled) === TAB)) filled++;
      const blank = filled === close;
      // The reader drops a byte-order mark that starts its text, so a piece may not start with one.
      if (!blank && blankBefore && first === at && at - last >= length) {
        const line = text.slice(at, close);
        if (!/^[ \t\uFEFF]/.test(line) && !LIST_ITEM.test(line) && opens(line)) {
          starts.push(at);
          last = at;
          if (starts.length > cuts) break;
        }
      }
      if (fenced) {
        const open = FENCE_OPEN.exec(text.slice(at, close));
        if (open && !("`$".includes(open[1]![0]!) && open[2]!.includes(open[1]![0]!))) fence = { char: open[1]![0]!, size: open[1]!.length };
      } else if (mark === LESS) html = longHtml(text.slice(first, close));
      blankBefore = blank;
    }
    if (end < 0) break;
    at = end + 1;
  }
  return starts;
}

interface Point {
  line: number;
  column: number;
  offset?: number;
}

/** `point` moved down `lines` lines and on `offset` code units. */
export function moved(point: Point, lines: number, offset: number): Point {
  return { line: point.line + lines, column: point.column, offset: point.offset === undefined ? undefined : point.offset + offset };
}

/** `node` and everything in it moved down `lines` lines and on `offset` code units. */
export function move(node: { position?: { start: Point; end: Point }; children?: unknown[] }, lines: number, offset: number): void {
  if (node.position) node.position = { start: moved(node.position.start, lines, offset), end: moved(node.position.end, lines, offset) };
  if (node.children) for (const child of node.children) move(child as typeof node, lines, offset);
}

/**
 * The labels a document defines, as its pieces are read with them: each
 * label's definition, in a form of its own, after a blank line.
 */
export interface Definitions {
  /** What a part is read with after it: a blank line before each definition. */
  text: string;
  /** Whether each definition, in turn, is a footnote's. */
  notes: boolean[];
}

/** A line that may define a link or a footnote: its label. */
const DEFINITION_LINE = /^ {0,3}\[(\^?)((?:[^\\[\]]|\\.){1,999})\]:/;
const ATX_HEADING = /^ {0,3}#{1,6}(?:[ \t]|$)/;
const NO_DEFINITIONS: Definitions = { text: "", notes: [] };

/**
 * The labels `text` may define: every line outside fenced code that starts as
 * a link or footnote definition where one may start (after a blank line, a
 * heading, a fence's end or another such line, or first). Whether these are
 * the document's very labels is told by the reading (`readDefining` and
 * `Labels.same`): a label missed or one too many reads the text whole.
 */
export function definitionsOf(text: string): Definitions {
  if (!text.includes("]:")) return NO_DEFINITIONS;
  const seen = new Set<string>();
  const entries: string[] = [];
  const notes: boolean[] = [];
  let fence: { char: string; size: number } | null = null;
  let mayStart = true;
  for (let at = 0; at <= text.length; ) {
    const end = text.indexOf("\n", at);
    const stop = end < 0 ? text.length : end;
    const line = text.slice(at, stop).replace(/\r$/, "");
    if (fence) {
      const closing = FENCE_CLOSE.exec(line);
      if (closing && closing[1]![0] === fence.char && closing[1]!.length >= fence.size) fence = null;
      mayStart = fence === null;
    } else {
      const open = FENCE_OPEN.exec(line);
      const label = mayStart ? DEFINITION_LINE.exec(line) : null;
      if (open && !("`$".includes(open[1]![0]!) && open[2]!.includes(open[1]![0]!))) {
        fence = { char: open[1]![0]!, size: open[1]!.length };
        mayStart = false;
      } else if (label) {
        const key = `${label[1]}[${label[2]}`;
        if (!seen.has(key)) {
          seen.add(key);
          entries.push(`\n\n[${label[1]}${label[2]}]: x`);
          notes.push(label[1] === "^");
        }
        mayStart = true;
      } else mayStart = /^[ \t]*$/.test(line) || ATX_HEADING.test(line);
    }
    if (end < 0) break;
    at = end + 1;
  }
  return entries.length === 0 ? NO_DEFINITIONS : { text: entries.join("") + "\n", notes };
}

/** The labels one part defines itself, at any depth of its blocks: "link:" or "note:" and the identifier. */
function labelsIn(nodes: readonly RootContent[], into: Set<string>): void {
  for (const node of nodes) {
    if (node.type === "definition") into.add(`link:${node.identifier}`);
    else if (node.type === "footnoteDefinition") into.add(`note:${node.identifier}`);
    if (node.type === "blockquote" || node.type === "list" || node.type === "listItem" || node.type === "footnoteDefinition") labelsIn(node.children, into);
  }
}

/** Where the reader's tree of `part` ends: at its last character. */
function endOfPart(part: string): Point {
  let line = 1;
  let lineStart = 0;
  for (let n = part.indexOf("\n"); n >= 0; n = part.indexOf("\n", n + 1)) {
    line++;
    lineStart = n + 1;
  }
  return { line, column: part.length - lineStart + 1, offset: part.length };
}

/**
 * The labels read along with the parts of one document (`readDefining`):
 * those the document's definitions were read as, and those its parts define.
 */
export class Labels {
  readonly defined = new Set<string>();
  readonly own = new Set<string>();

  /** Whether the labels every part was read with are those the parts define: then each part's tree is the whole's. */
  same(): boolean {
    if (this.defined.size !== this.own.size) return false;
    for (const label of this.own) if (!this.defined.has(label)) return false;
    return true;
  }
}

/**
 * Reads `part` of a document that defines `definitions`, with `parse` given
 * the part and the definitions after it: a reference in the part to a label
 * defined in another part reads as it does in the whole. The tree is the
 * part's alone (the definitions' nodes taken off, its end the part's), or
 * null when the definitions did not read as definitions of their own after
 * the part. `labels` collects what the part was read with and what it
 * defines; a text is read so only where `labels.same()` at the end.
 */
export function readDefining(part: string, parse: (text: string) => Root, definitions: Definitions, labels: Labels): Root | null {
  if (definitions.text === "") {
    const tree = parse(part);
    labelsIn(tree.children, labels.own);
    return tree;
  }
  const tree = parse(part + definitions.text);
  const count = definitions.notes.length;
  const children = tree.children;
  const own = children.length - count;
  if (own < 0) return null;
  for (let i = 0; i < count; i++) {
    const node = children[own + i]!;
    if (node.type !== (definitions.notes[i] ? "footnoteDefinition" : "definition") || (node.position?.start.offset ?? -1) < part.length) return null;
    labels.defined.add(`${definitions.notes[i] ? "note" : "link"}:${node.identifier}`);
  }
  tree.children = children.slice(0, own);
  if (tree.children.some((node) => (node.position?.end.offset ?? Infinity) > part.length)) return null;
  labelsIn(tree.children, labels.own);
  if (tree.position) tree.position = { start: tree.position.start, end: endOfPart(part) };
  return tree;
}

/** The texts `parseInPieces` reads `text` as, in order (each piece with the document's definitions after it). */
export function pieceTexts(text: string, length = PIECE_LENGTH): string[] {
  const starts = pieceStarts(text, length, Infinity, undefined, true);
  if (starts.length === 1) return [text];
  const after = definitionsOf(text).text;
  return starts.map((from, i) => text.slice(from, starts[i + 1] ?? text.length) + after);
}

/** Reads `text` with `parse`, in pieces where that gives the same tree. */
export function parseInPieces(text: string, parse: (text: string) => Root, length = PIECE_LENGTH): Root {
  const starts = pieceStarts(text, length, Infinity, undefined, true);
  if (starts.length === 1) return parse(text);
  const definitions = definitionsOf(text);
  const labels = new Labels();
  const root: Root = { type: "root", children: [] };
  let lines = 0;
  let first: Root["position"];
  let last: Root["position"];
  for (let i = 0; i < starts.length; i++) {
    const from = starts[i]!;
    const piece = text.slice(from, starts[i + 1] ?? text.length);
    const tree = readDefining(piece, parse, definitions, labels);
    if (!tree) return parse(text);
    for (const child of tree.children) move(child, lines, from);
    root.children.push(...tree.children);
    if (tree.position) {
      first ??= tree.position;
      last = { start: tree.position.start, end: moved(tree.position.end, lines, from) };
    }
    for (let n = piece.indexOf("\n"); n >= 0; n = piece.indexOf("\n", n + 1)) lines++;
  }
  if (!labels.same()) return parse(text);
  if (first && last) root.position = { start: first.start, end: last.end };
  return root;
}
