/**
 * Places inside one block, described so that they can be found again in the
 * other pane: the split view takes a place in the writing view's block and
 * finds the same spot in the block's Markdown, and back.
 */

export interface SourceRange {
  from: number;
  to: number;
}

/** How a block is laid out in the source: by lines of code, by table rows, or as running text. */
export type BlockShape = "code" | "table" | "text";

export interface Place {
  /** The table row (header and delimiter row are both row 0). */
  row: number;
  /** The code line (after the opening fence). */
  line: number;
  before: string;
  after: string;
  /** How far into the block, from 0 to 1. */
  ratio: number;
}

/** Code units of context kept on either side of a place. */
export const CONTEXT = 6;

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The block an offset belongs to: the first that ends past it (blank lines go to the block after); past the last, the last. */
export function blockIndexAt(blocks: readonly SourceRange[], offset: number): number | null {
  if (blocks.length === 0) return null;
  for (let i = 0; i < blocks.length; i++) if (blocks[i]!.to > offset) return i;
  return blocks.length - 1;
}

/** The text without half a surrogate pair at either end. */
export function trimPair(text: string): string {
  let from = 0;
  let to = text.length;
  if (to > 0 && isLow(text.charCodeAt(0))) from = 1;
  if (to > from && isHigh(text.charCodeAt(to - 1))) to--;
  return text.slice(from, to);
}

/** Where line `line` (from 0) begins; a line past the end is the last one. */
export function lineOffset(text: string, line: number): number {
  let at = 0;
  for (let n = 0; n < line; n++) {
    const next = text.indexOf("\n", at);
    if (next < 0) break;
    at = next + 1;
  }
  return at;
}

const FENCE = /^[ \t]{0,3}(```|~~~)/;

/** The place of `offset` in a block's text. */
export function placeInSource(text: string, shape: BlockShape, offset: number): Place {
  let at = Math.min(Math.max(offset, 0), text.length);
  if (at > 0 && at < text.length && isLow(text.charCodeAt(at))) at--;
  const lineNumber = text.slice(0, at).split("\n").length - 1;
  return {
    row: shape === "table" ? Math.max(0, lineNumber - 1) : 0,
    line: shape === "code" && FENCE.test(text) ? Math.max(0, lineNumber - 1) : shape === "code" ? lineNumber : 0,
    before: trimPair(text.slice(Math.max(0, at - CONTEXT), at)),
    after: trimPair(text.slice(at, at + CONTEXT)),
    ratio: text.length === 0 ? 0 : at / text.length,
  };
}

const ATTEMPTS: [number, number][] = [[6, 6], [0, 6], [6, 0], [0, 3], [3, 0]];

/** The offset in a block's text that a place's context finds, nearest to its ratio; null when none matches. */
export function locateAnchor(text: string, place: Place): number | null {
  if (text.length === 0) return null;
  const target = place.ratio * text.length;
  for (const [b, a] of ATTEMPTS) {
    const before = place.before.slice(place.before.length - Math.min(b, place.before.length));
    const after = place.after.slice(0, a);
    const needle = before + after;
    if (needle.length < 3) continue;
    let best: number | null = null;
    for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + 1)) {
      const point = i + before.length;
      if (best === null || Math.abs(point - target) < Math.abs(best - target)) best = point;
    }
    if (best !== null) return best;
  }
  return null;
}

/** Where a place lands in a block's text. */
export function positionInSource(text: string, shape: BlockShape, place: Place): number {
  if (shape === "code") return lineOffset(text, FENCE.test(text) ? place.line + 1 : place.line);
  if (shape === "table") return lineOffset(text, place.row === 0 ? 0 : place.row + 1);
  const found = locateAnchor(text, place);
  if (found !== null) return found;
  let at = Math.round(place.ratio * text.length);
  if (at > 0 && at < text.length && isLow(text.charCodeAt(at))) at--;
  return at;
}
