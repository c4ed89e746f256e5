/**
 * AI spans between the writing view's positions and offsets of the Markdown,
 * the form the document session sends and the engine keeps beside the file.
 *
 * The view's top-level blocks are paired with the blocks of the projection's
 * map; each paired block's characters are aligned with its Markdown: its
 * Markdown is parsed on its own, the text of each leaf (a run of text, inline
 * or fenced code) is placed in that leaf's own stretch of the source, and the
 * view's characters are placed among those leaf texts. A character keeps a
 * place only where the earliest and the latest placement agree, so a span
 * whose characters cannot be placed for certain (escapes or entities that
 * make the alignment ambiguous) shrinks to the certain ones or is dropped:
 * fewer marks, never wrong ones.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Root } from "mdast";
import type { AuthorshipSpan } from "../../../document/authorship";
import { isBlankParagraph } from "../schema";
import { settle } from "./marks";

/** The writing view's Markdown reader for one block's Markdown: a tree whose leaves carry their text and source offsets. */
export type ParseMarkdown = (markdown: string) => Root;

/** A top-level block of the projection's map: its node and its stretch of the Markdown. */
export interface SourceBlock {
  node: ProseNode;
  from: number;
  to: number;
}

/** A view block paired with its stretch of the Markdown. */
export interface PairedBlock extends SourceBlock {
  /** The block's position in the view. */
  pos: number;
}

/**
 * The view's top-level blocks paired with the map's, in order: a block pairs
 * with the next map block of the same type that is the same node or reads the
 * same; an empty paragraph the map lacks is passed over; any other block that
 * does not pair ends the pairing, since past it no offset can be trusted.
 */
export function pair(doc: ProseNode, blocks: readonly SourceBlock[]): PairedBlock[] {
  const paired: PairedBlock[] = [];
  let next = 0;
  let pos = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i);
    const at = pos;
    pos += child.nodeSize;
    const block = blocks[next];
    const pairs = block && child.type === block.node.type && (child === block.node || child.textContent === block.node.textContent);
    if (!pairs) {
      if (isBlankParagraph(child)) continue;
      break;
    }
    paired.push({ ...block, pos: at });
    next++;
  }
  return paired;
}

const UNPLACED = -1;

/**
 * Places `needle`'s characters, in order, among `hay`'s between `from` and
 * `to`: each character's index in `hay`, or −1 where the earliest and the
 * latest placement disagree; all −1 when `hay` does not hold them all.
 */
export function embed(needle: string, hay: string, from = 0, to = hay.length): number[] {
  const n = needle.length;
  const places = new Array<number>(n).fill(UNPLACED);
  if (n === 0) return places;
  const early = new Array<number>(n);
  let at = from;
  for (let i = 0; i < n; i++) {
    while (at < to && hay[at] !== needle[i]) at++;
    if (at >= to) return places;
    early[i] = at++;
  }
  at = to - 1;
  for (let i = n - 1; i >= 0; i--) {
    while (at >= from && hay[at] !== needle[i]) at--;
    if (early[i] === at) places[i] = at;
    at--;
  }
  return places;
}

interface Leaf {
  value: string;
  from: number;
  to: number;
}

// The text-carrying leaves of a tree, in order: runs of text, inline and fenced code.
function leavesOf(tree: Root, markdown: string): Leaf[] {
  const leaves: Leaf[] = [];
  const walk = (node: { type: string; value?: string; children?: unknown[]; position?: { start: { offset?: number }; end: { offset?: number } } }) => {
    if ((node.type === "text" || node.type === "inlineCode" || node.type === "code") && typeof node.value === "string") {
      let from = node.position?.start.offset ?? 0;
      const to = node.position?.end.offset ?? markdown.length;
      if (node.type === "code") {
        const line = markdown.indexOf("\n", from);
        // A fence's first line holds its language, which could look like the text.
        if (line >= 0 && line < to && /^[ \t]*(```|~~~)/.test(markdown.slice(from, line))) from = line + 1;
      }
      leaves.push({ value: node.value, from, to });
      return;
    }
    for (const child of node.children ?? []) walk(child as typeof node);
  };
  walk(tree as never);
  return leaves;
}

/** A paired block's characters: each text character's position relative to the block's start and its offset in the block's Markdown (−1 when not certain). */
interface Aligned {
  positions: number[];
  offsets: number[];
}

// Remembered per block node while its Markdown is the same.
const alignments = new WeakMap<ProseNode, { markdown: string; aligned: Aligned }>();

function align(block: PairedBlock, markdown: string, parse: ParseMarkdown): Aligned {
  const own = markdown.slice(block.from, block.to);
  const known = alignments.get(block.node);
  if (known && known.markdown === own) return known.aligned;
  const positions: number[] = [];
  let viewText = "";
  block.node.descendants((child, relative) => {
    if (!child.isText) return true;
    for (let k = 0; k < child.text!.length; k++) positions.push(1 + relative + k);
    viewText += child.text!;
    return false;
  });
  let offsets = new Array<number>(positions.length).fill(UNPLACED);
  try {
    const leaves = leavesOf(parse(own), own);
    let leafText = "";
    const leafOffsets: number[] = [];
    for (const leaf of leaves) {
      const placed = embed(leaf.value, own, leaf.from, leaf.to);
      leafText += leaf.value;
      leafOffsets.push(...placed);
    }
    // A paragraph's Markdown drops the spaces at its edges ("Four " after Enter
    // reads back as "Four"): those stay unplaced, the rest is placed as ever.
    const lead = viewText.length - viewText.trimStart().length;
    const core = viewText.trim();
    const inLeaves = embed(core, leafText);
    offsets.fill(UNPLACED);
    inLeaves.forEach((i, k) => {
      if (i !== UNPLACED) offsets[lead + k] = leafOffsets[i]!;
    });
  } catch {
    // A parse that fails places nothing.
  }
  const aligned = { positions, offsets };
  alignments.set(block.node, { markdown: own, aligned });
  return aligned;
}

/**
 * The view's spans as Markdown offsets (of `markdown`, the text the blocks map
 * into): each span shrinks to the characters whose offsets are certain; one
 * with none is dropped.
 */
export function toSource(
  doc: ProseNode,
  spans: readonly AuthorshipSpan[],
  blocks: readonly SourceBlock[],
  markdown: string,
  parse: ParseMarkdown,
): AuthorshipSpan[] {
  if (spans.length === 0) return [];
  const paired = pair(doc, blocks);
  const out: AuthorshipSpan[] = [];
  for (const span of spans) {
    const block = paired.find((b) => b.pos < span.from && span.from < b.pos + b.node.nodeSize);
    if (!block) continue;
    const { positions, offsets } = align(block, markdown, parse);
    let first = -1;
    let last = -1;
    for (let i = 0; i < positions.length; i++) {
      const pos = block.pos + positions[i]!;
      if (pos < span.from || pos >= span.to || offsets[i] === UNPLACED) continue;
      if (first < 0) first = offsets[i]!;
      last = offsets[i]!;
    }
    if (first < 0 || last < first) continue;
    out.push({ from: block.from + first, to: block.from + last + 1, at: span.at });
  }
  return out;
}

/**
 * Markdown offsets as view spans: every paired block whose stretch overlaps a
 * span gives the view positions of its first and last characters inside it;
 * the pieces are settled. What cannot be placed for certain is let go of, so
 * the view never shows a mark the record does not have.
 */
export function fromSource(
  doc: ProseNode,
  spans: readonly AuthorshipSpan[],
  blocks: readonly SourceBlock[],
  markdown: string,
  parse: ParseMarkdown,
): AuthorshipSpan[] {
  if (spans.length === 0) return [];
  const paired = pair(doc, blocks);
  const pieces: AuthorshipSpan[] = [];
  for (const span of spans) {
    for (const block of paired) {
      if (block.to <= span.from || block.from >= span.to) continue;
      const { positions, offsets } = align(block, markdown, parse);
      let first = -1;
      let last = -1;
      for (let i = 0; i < positions.length; i++) {
        const offset = offsets[i]!;
        if (offset === UNPLACED) continue;
        const at = block.from + offset;
        if (at < span.from || at >= span.to) continue;
        if (first < 0) first = block.pos + positions[i]!;
        last = block.pos + positions[i]!;
      }
      if (first >= 0) pieces.push({ from: first, to: last + 1, at: span.at });
    }
  }
  return settle(doc, pieces);
}
