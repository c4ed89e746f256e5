/**
 * Corresponding places of the two panes, found through the block map the
 * projection keeps for saving (each top-level block of the writing document
 * with its range in the source) and refined inside a block by the in-block
 * description of `sourceMap`. There is no second parser and no second map:
 * a stale map answers nothing, and the caller waits for it.
 */
import type { EditorView as SourceEditorView } from "@codemirror/view";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { DocumentSession } from "../../../session/documentSession";
import type { WritingHost } from "../host";
import { blockIndexAt, lineOffset, locateAnchor, placeInSource, positionInSource, trimPair, CONTEXT, type BlockShape, type Place } from "../sourceMap";
import type { Side } from "./driver";
import type { Tops } from "./tops";

/** A block of the map: its source range and its node. */
export interface MapBlock {
  from: number;
  to: number;
  node: ProseNode;
}

/** The writing side of a session with its block map, when it can answer: a controller with a view and a current, non-empty map. */
export function controllerOf(session: DocumentSession): { controller: WritingHost; blocks: readonly MapBlock[] } | null {
  const projection = session.projection as Partial<WritingHost> | null;
  if (!projection || typeof projection.sourceMap !== "function" || !projection.view) return null;
  const controller = projection as WritingHost;
  const map = controller.sourceMap();
  if (!map || map.blocks.length === 0) return null;
  return { controller, blocks: map.blocks };
}

/** The scroller of a pane: the source editor's own, or the `writing-scroll` around the writing view. */
export function paneScroller(session: DocumentSession, side: Side): HTMLElement | null {
  if (side === "source") return session.sourceView?.view.scrollDOM ?? null;
  const projection = session.projection as Partial<WritingHost> | null;
  return projection?.root?.closest<HTMLElement>(".writing-scroll") ?? null;
}

/** How a block is laid out in the source. */
export function shapeOf(node: ProseNode): BlockShape {
  if (node.type.name === "code_block") return "code";
  if (node.type.name === "table") return "table";
  return "text";
}

/** Where each top-level child of a document starts. */
function childStarts(doc: ProseNode): number[] {
  const starts: number[] = [];
  doc.forEach((_node, pos) => starts.push(pos));
  return starts;
}

/** A lazily measured, remembered list: a halving reads only the tops it needs. */
function lazyTops(count: number, measure: (index: number) => number, end: () => number): Tops {
  const known = new Map<number, number>();
  let last: number | null = null;
  return {
    count,
    top(index) {
      let value = known.get(index);
      if (value === undefined) {
        value = measure(index);
        known.set(index, value);
      }
      return value;
    },
    get end() {
      last ??= end();
      return last;
    },
  };
}

/** The source pane's blocks in window coordinates: each block's first line's top, and the bottom of the last block's last line. */
export function sourceTops(view: SourceEditorView, blocks: readonly MapBlock[], count: number, origin?: number): Tops {
  const length = view.state.doc.length;
  const at = (offset: number) => view.lineBlockAt(Math.min(Math.max(offset, 0), length));
  const top = () => origin ?? view.documentTop;
  return lazyTops(
    count,
    (index) => top() + at(blocks[index]!.from).top,
    () => (count === 0 ? top() : top() + at(Math.max(blocks[count - 1]!.from, blocks[count - 1]!.to - 1)).bottom),
  );
}

/** The source pane's blocks measured down the document (0 at its top), for a source view that is not on screen. */
export function sourceDocumentTops(view: SourceEditorView, blocks: readonly MapBlock[], count: number): Tops {
  return sourceTops(view, blocks, count, 0);
}

/** The writing pane's blocks in window coordinates: each block's element box, or its coordinates where it has none. */
export function writingTops(view: EditorView, count: number): Tops {
  const starts = childStarts(view.state.doc);
  const box = (index: number): { top: number; bottom: number } => {
    const dom = view.nodeDOM(starts[index]!);
    if (dom instanceof HTMLElement) return dom.getBoundingClientRect();
    try {
      return view.coordsAtPos(starts[index]!);
    } catch {
      return { top: 0, bottom: 0 };
    }
  };
  return lazyTops(count, (index) => box(index).top, () => (count === 0 ? 0 : box(count - 1).bottom));
}

/** Both panes' blocks: as many as the map and the writing document both have. */
export function paneTops(session: DocumentSession, side: Side, count?: number): Tops | null {
  const writing = controllerOf(session);
  const source = session.sourceView?.view;
  if (!writing || !source) return null;
  const n = count ?? Math.min(writing.blocks.length, writing.controller.view.state.doc.childCount);
  return side === "source" ? sourceTops(source, writing.blocks, n) : writingTops(writing.controller.view, n);
}

/** Text of a node's content between two positions: hard breaks read as line breaks, other inline leaves as U+FFFC. */
function textOf(node: ProseNode, from: number, to: number): string {
  return node.textBetween(from, to, "\n", (leaf) => (leaf.type.name === "hardbreak" ? "\n" : "\uFFFC"));
}

/** The source offset of the writing view's caret, or null when the map has no such block. */
export function writingCaretInSource(session: DocumentSession, controller: Pick<WritingHost, "view">, blocks: readonly MapBlock[]): number | null {
  const { state } = controller.view;
  const selection = state.selection;
  const $from = selection.$from;
  const doc = state.doc;
  let index = $from.index(0);
  // A gap cursor between two blocks belongs to the block above.
  if ($from.depth === 0 && selection.empty && index > 0) index--;
  if (index >= blocks.length || index >= doc.childCount) return null;
  const starts = childStarts(doc);
  const start = starts[index]!;
  const node = doc.child(index);
  const size = node.content.size;
  const inside = Math.min(Math.max(selection.from - (start + 1), 0), Math.max(0, size));
  const shape = shapeOf(node);
  const place: Place = { row: 0, line: 0, before: "", after: "", ratio: size <= 0 ? 0 : inside / size };
  if (shape === "code") place.line = (node.textBetween(0, inside).match(/\n/g) ?? []).length;
  else if (shape === "table") place.row = $from.depth >= 2 && $from.index(0) === index ? $from.index(1) : 0;
  else if (!node.isLeaf) {
    place.before = trimPair(textOf(node, Math.max(0, inside - CONTEXT), inside)).slice(-CONTEXT);
    place.after = trimPair(textOf(node, inside, Math.min(size, inside + CONTEXT))).slice(0, CONTEXT);
  }
  const block = blocks[index]!;
  const source = session.sourceView?.view.state.doc;
  const whole = source ? null : session.text();
  const length = source ? source.length : whole!.length;
  const text = source ? source.sliceString(block.from, block.to) : whole!.slice(block.from, block.to);
  const offset = block.from + positionInSource(text, shape, place);
  return Math.min(Math.max(offset, 0), length);
}

/** The writing position of the source view's caret, or null without blocks. */
export function sourceCaretInWriting(
  _session: DocumentSession,
  controller: WritingHost,
  source: SourceEditorView,
  blocks: readonly MapBlock[],
): number | null {
  if (blocks.length === 0) return null;
  const caret = source.state.selection.main.head;
  let index = blockIndexAt(blocks, caret)!;
  // A caret exactly at the end of the previous block (where End puts it) belongs to that block.
  if (index > 0 && blocks[index - 1]!.to === caret) index--;
  const doc = controller.view.state.doc;
  if (index >= doc.childCount) return null;
  const block = blocks[index]!;
  const text = source.state.doc.sliceString(block.from, block.to);
  const node = doc.child(index);
  const shape = shapeOf(node);
  const place = placeInSource(text, shape, caret - block.from);
  const start = childStarts(doc)[index]!;
  const clamp = (pos: number) => Math.min(Math.max(pos, 0), doc.content.size);
  if (node.isLeaf) return clamp(start);
  if (shape === "code") {
    const code = node.textContent;
    return clamp(start + 1 + Math.min(lineOffset(code, place.line), code.length));
  }
  if (shape === "table") {
    const row = Math.min(place.row, node.childCount - 1);
    let at = start + 1;
    for (let i = 0; i < row; i++) at += node.child(i).nodeSize;
    // Into the row, its first cell and the cell's paragraph.
    return clamp(at + 3);
  }
  // Every text block inside the block is one segment; the segments are joined by line breaks.
  const segments: { pos: number; text: string }[] = [];
  if (node.isTextblock) segments.push({ pos: start + 1, text: textOf(node, 0, node.content.size) });
  else {
    node.descendants((child, pos) => {
      if (!child.isTextblock) return true;
      segments.push({ pos: start + 1 + pos + 1, text: textOf(child, 0, child.content.size) });
      return false;
    });
  }
  if (segments.length === 0) return clamp(start + 1);
  const joined = segments.map((s) => s.text).join("\n");
  const found = locateAnchor(joined, place);
  if (found === null) return clamp(segments[0]!.pos);
  let rest = found;
  for (const segment of segments) {
    if (rest <= segment.text.length) return clamp(segment.pos + rest);
    rest -= segment.text.length + 1;
  }
  const last = segments[segments.length - 1]!;
  return clamp(last.pos + last.text.length);
}
