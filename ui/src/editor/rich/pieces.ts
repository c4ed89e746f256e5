/**
 * Reading a long document in pieces. The Markdown reader slows down far more
 * than in step with the length of what it reads, so a long document is cut
 * where no block can run across the cut, each piece is read on its own and
 * the trees are joined with their positions moved to the whole text's.
 *
 * A cut lies before a line that starts at the margin after a blank line: such
 * a line closes every open list item, quote, paragraph and indented code. It
 * may not lie inside a fenced code block or formula, nor before a list item (the list
 * would go on), and a document with link or footnote definitions or with
 * HTML blocks that run across blank lines is read whole, because those reach
 * past one block. A document with a carriage return that ends a line by
 * itself is read whole too: the cuts and the line count go by line feeds.
 */
import type { Root } from "mdast";

/** Pieces are at least this long (UTF-16 code units); shorter documents are read whole. */
export const PIECE_LENGTH = 16 * 1024;

const LONG_HTML = /^ {0,3}<(?:script|pre|style|textarea|!|\?)/im;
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

/**
 * Where the pieces of `text` start (the first is 0); one start when it must be
 * read whole. With `cuts`, the search ends at that many cuts (the rest of the
 * text is not looked at); with `opens`, a cut lies only before a line it takes.
 */
export function pieceStarts(text: string, length = PIECE_LENGTH, cuts = Infinity, opens: (line: string) => boolean = () => true): number[] {
  const starts = [0];
  if (text.length <= length || text.includes("]:") || LONG_HTML.test(text) || LONE_CR.test(text)) return starts;
  // Lines are looked at by their first characters; only a line that may open or close a fence,
  // or that may take a cut, is cut out of the text and matched. Every carriage return ends a line here.
  let fence: { char: string; size: number } | null = null;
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
    if (fence) {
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
      }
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

/** The texts `parseInPieces` reads `text` as, in order. */
export function pieceTexts(text: string, length = PIECE_LENGTH): string[] {
  const starts = pieceStarts(text, length);
  return starts.map((from, i) => text.slice(from, starts[i + 1] ?? text.length));
}

/** Reads `text` with `parse`, in pieces where that gives the same tree. */
export function parseInPieces(text: string, parse: (text: string) => Root, length = PIECE_LENGTH): Root {
  const starts = pieceStarts(text, length);
  if (starts.length === 1) return parse(text);
  const root: Root = { type: "root", children: [] };
  let lines = 0;
  let first: Root["position"];
  let last: Root["position"];
  for (let i = 0; i < starts.length; i++) {
    const from = starts[i]!;
    const piece = text.slice(from, starts[i + 1] ?? text.length);
    const tree = parse(piece);
    for (const child of tree.children) move(child, lines, from);
    root.children.push(...tree.children);
    if (tree.position) {
      first ??= tree.position;
      last = { start: tree.position.start, end: moved(tree.position.end, lines, from) };
    }
    for (let n = piece.indexOf("\n"); n >= 0; n = piece.indexOf("\n", n + 1)) lines++;
  }
  if (first && last) root.position = { start: first.start, end: last.end };
  return root;
}
