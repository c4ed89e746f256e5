/**
 * The marks of the version preview in the writing view: each removed,
 * changed or restored block of a comparison is found among the view's nodes
 * through the projection's map of top-level nodes to Markdown ranges (down
 * into lists, list items and quotes when the block is one item of them), the
 * characters a changed block lost are marked inline, and with only the
 * differences each run of unchanged blocks is hidden behind one line.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import type { Root, RootContent } from "mdast";
import { blockMark, foldRuns, type Comparison } from "../../services/history";
import { HISTORY_BLOCK, HISTORY_CLASS, type MarkOptions } from "../historySource";
import { isBlankParagraph } from "./schema";

/** A top-level node with its Markdown range, as the projection maps them. */
export interface SourceBlock {
  node: ProseNode;
  from: number;
  to: number;
}

/** A top-level node of the view with its position and its Markdown range. */
export interface PairedNode extends SourceBlock {
  pos: number;
}

/** A node to mark: its position and the node. */
export interface PlacedNode {
  pos: number;
  node: ProseNode;
}

/**
 * The view's top-level nodes with their positions and Markdown ranges, in
 * order: blank paragraphs the Markdown does not have are passed over, and
 * the pairing stops at the first node that does not answer to its block.
 */
export function pair(doc: ProseNode, blocks: readonly SourceBlock[]): PairedNode[] {
  const paired: PairedNode[] = [];
  let next = 0;
  let pos = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i);
    const at = pos;
    pos += child.nodeSize;
    const block = blocks[next];
    const blankHere = isBlankParagraph(child) && !(block && isBlankParagraph(block.node));
    if (blankHere) continue;
    if (!block || !(child === block.node || child.eq(block.node) || child.type.name === block.node.type.name)) break;
    paired.push({ node: child, pos: at, from: block.from, to: block.to });
    next++;
  }
  return paired;
}

const NESTING_VIEW = new Set(["bullet_list", "ordered_list", "list_item", "blockquote"]);
const NESTING_TREE = new Set(["list", "listItem", "blockquote"]);
const SPACE = /\s/;

/** A range of the Markdown without white space at either end. */
function trimmed(markdown: string, from: number, to: number): [number, number] {
  while (from < to && SPACE.test(markdown[from]!)) from++;
  while (to > from && SPACE.test(markdown[to - 1]!)) to--;
  return [from, to];
}

/**
 * The nodes that show a block of the Markdown (`range`): the top-level nodes
 * it overlaps; when one node holds it and is larger, the deepest list, list
 * item or quote whose Markdown holds it.
 */
export function placeBlocks(
  paired: readonly PairedNode[],
  markdown: string,
  range: readonly [number, number],
  parse: (text: string) => Root,
): PlacedNode[] {
  const [from, to] = trimmed(markdown, range[0], range[1]);
  if (from >= to) return [];
  const overlapping = paired.filter((p) => p.from < to && p.to > from);
  if (overlapping.length !== 1) return overlapping.map(({ pos, node }) => ({ pos, node }));
  const top = overlapping[0]!;
  if (top.from > from || top.to < to || (top.from === from && top.to === to) || !NESTING_VIEW.has(top.node.type.name)) {
    return [{ pos: top.pos, node: top.node }];
  }
  let node = top.node;
  let pos = top.pos;
  let tree: RootContent | undefined = parse(markdown.slice(top.from, top.to)).children[0];
  while (tree && NESTING_TREE.has(tree.type) && "children" in tree && tree.children.length === node.childCount) {
    const children = tree.children as RootContent[];
    const index = children.findIndex((c) => top.from + c.position!.start.offset! <= from && top.from + c.position!.end.offset! >= to);
    if (index < 0) break;
    let at = pos + 1;
    for (let i = 0; i < index; i++) at += node.child(i).nodeSize;
    const child = node.child(index);
    if (!NESTING_VIEW.has(child.type.name)) break;
    node = child;
    pos = at;
    tree = children[index];
  }
  return [{ pos, node }];
}

/** Each text character of a top-level node with the Markdown offset it was read from, found in order. */
function characterPlaces(block: PairedNode, markdown: string): { source: number; pos: number }[] {
  const places: { source: number; pos: number }[] = [];
  let cursor = block.from;
  block.node.descendants((child, relative) => {
    if (!child.isText) return true;
    const text = child.text!;
    const start = block.pos + 1 + relative;
    for (let k = 0; k < text.length; k++) {
      let at = cursor;
      while (at < block.to && markdown[at] !== text[k]) at++;
      if (at >= block.to) continue;
      places.push({ source: at, pos: start + k });
      cursor = at + 1;
    }
    return false;
  });
  return places;
}

/**
 * Stretches of the Markdown (offsets of `markdown`) as ranges of view
 * positions, block by block: the text characters read from inside each
 * stretch, joined where they stand side by side.
 */
export function fromSource(spans: readonly (readonly [number, number])[], paired: readonly PairedNode[], markdown: string): { from: number; to: number }[] {
  const places = new Map<PairedNode, { source: number; pos: number }[]>();
  const ranges: { from: number; to: number }[] = [];
  for (const [from, to] of spans) {
    for (const block of paired) {
      if (block.to <= from || block.from >= to) continue;
      let list = places.get(block);
      if (!list) places.set(block, (list = characterPlaces(block, markdown)));
      for (const place of list) {
        if (place.source < from || place.source >= to) continue;
        const last = ranges[ranges.length - 1];
        if (last && last.to === place.pos) last.to++;
        else ranges.push({ from: place.pos, to: place.pos + 1 });
      }
    }
  }
  return ranges;
}

function foldLine(label: string): HTMLElement {
  const line = document.createElement("div");
  line.className = "history-fold";
  line.contentEditable = "false";
  line.textContent = label;
  return line;
}

/** The decorations of a comparison over the writing view's document, which shows the version's Markdown. */
export function historyDecorations(
  doc: ProseNode,
  paired: readonly PairedNode[],
  markdown: string,
  comparison: Comparison,
  options: MarkOptions,
  parse: (text: string) => Root,
): DecorationSet {
  const decorations: Decoration[] = [];
  const placed = new Map<number, PlacedNode[]>();
  const place = (index: number) => {
    let nodes = placed.get(index);
    if (!nodes) {
      const range = comparison.blocks[index]!.oldRange;
      placed.set(index, (nodes = range ? placeBlocks(paired, markdown, range, parse) : []));
    }
    return nodes;
  };
  const folded = new Set<number>();
  const runs = options.onlyChanges ? foldRuns(comparison.blocks, options.restored) : [];
  for (const run of runs) for (const index of run) folded.add(index);
  const marked = new Set<number>();
  comparison.blocks.forEach((block, index) => {
    if (folded.has(index) || !block.oldRange) return;
    const mark = blockMark(block, options.restored);
    if (!mark) return;
    for (const { pos, node } of place(index)) {
      marked.add(pos);
      decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: HISTORY_CLASS[mark], [HISTORY_BLOCK]: String(index) }));
    }
    if (mark !== "changed") return;
    const start = block.oldRange[0];
    const spans = block.removedChars.map(([a, b]) => [start + a, start + b] as const);
    for (const { from, to } of fromSource(spans, paired, markdown)) decorations.push(Decoration.inline(from, to, { class: "history-gone" }));
  });
  for (const run of runs) {
    const nodes = new Map<number, PlacedNode>();
    for (const index of run) for (const node of place(index)) if (!marked.has(node.pos)) nodes.set(node.pos, node);
    if (nodes.size === 0) continue;
    const first = Math.min(...nodes.keys());
    const label = options.foldLabel(run.length);
    decorations.push(Decoration.widget(first, () => foldLine(label), { side: -1, key: `history-fold-${run[0]}-${label}`, ignoreSelection: true }));
    for (const { pos, node } of nodes.values()) decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: "history-folded" }));
  }
  return DecorationSet.create(doc, decorations);
}
