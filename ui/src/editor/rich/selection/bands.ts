/**
 * The rectangles a selection is painted as, so it reads like a page's: the
 * lines of a paragraph touch, a selection running from one block to the next
 * covers the gap between them, and blocks taken whole read as one shape. Only
 * the blocks where the selection starts and ends are measured line by line;
 * blocks between are taken whole.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";

/** A box in CSS pixels. */
export interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** What is measured of one block the selection reaches into. */
export interface BlockCut {
  box: Box;
  /** The bottom of the block's content, above padding and border. */
  floor: number;
  /** How far each line's text reaches, from the line the selection starts on to the block's last; empty for a block taken whole. */
  lines: Box[];
  /** Where on its first line the selection starts, or null from the block's start. */
  from: number | null;
  /** The line the selection ends on and where on it, or null when it runs on past the block. */
  to: { line: number; x: number } | null;
  /** The block runs right to left: its lines start at the right, so a selection runs leftwards from `from` to `to`. */
  rtl?: boolean;
}

/** Below this a rectangle is no rectangle, and edges this close are one edge. */
const HALF = 0.5;

const clampY = (y: number, box: Box) => Math.min(Math.max(y, box.top), box.bottom);
const clampX = (x: number, box: Box) => Math.min(Math.max(x, box.left), box.right);

/**
 * A band's left and right edges on a line: from where the selection starts on
 * it (`start`, or the line's own start) to where it ends (`end`, or the line's
 * end), the line's start being its left in a left-to-right block and its
 * right in a right-to-left one.
 */
function across(box: Box, rtl: boolean, start: number | null, end: number | null): { left: number; right: number } {
  if (rtl) return { left: clampX(end ?? box.left, box), right: clampX(start ?? box.right, box) };
  return { left: clampX(start ?? box.left, box), right: clampX(end ?? box.right, box) };
}

/** The rectangles of one block. */
function blockBands(cut: BlockCut): Box[] {
  const { box } = cut;
  const rtl = cut.rtl === true;
  if (cut.lines.length === 0) {
    return [{ top: box.top, bottom: box.bottom, ...across(box, rtl, cut.from, cut.to?.x ?? null) }];
  }
  const end = cut.to ? Math.min(cut.to.line, cut.lines.length - 1) : cut.lines.length - 1;
  const out: Box[] = [];
  let top = cut.from !== null ? cut.lines[0]!.top : box.top;
  for (let i = 0; i <= end; i++) {
    const line = cut.lines[i]!;
    const next = cut.lines[i + 1];
    let bottom: number;
    // A band stops where the next line begins, so it covers its own line only, the
    // selection's last as well when the block's text goes on below it: the leading
    // between two lines is split where the engine splits it, whole pixels above the text.
    if (next) bottom = next.top - Math.floor(Math.max(0, next.top - line.bottom) / 2);
    else bottom = cut.to ? cut.floor : box.bottom;
    out.push({
      top: clampY(top, box),
      bottom: clampY(bottom, box),
      ...across(box, rtl, i === 0 ? cut.from : null, i === end && cut.to ? cut.to.x : null),
    });
    top = bottom;
  }
  return out;
}

/** The rectangles a selection is painted as, from what was measured of the blocks it reaches into, in order. */
export function selectionBands(cuts: readonly BlockCut[]): Box[] {
  const out: Box[] = [];
  let previous: { last: Box; box: Box } | null = null;
  for (const cut of cuts) {
    const bands = blockBands(cut);
    if (bands.length === 0) continue;
    const first = bands[0]!;
    // Cover the gap down to the next block, unless it stands beside this one (the next cell of a row).
    if (previous && first.top > previous.last.bottom && cut.box.left < previous.box.right && cut.box.right > previous.box.left) {
      previous.last.bottom = first.top;
    }
    out.push(...bands);
    previous = { last: bands[bands.length - 1]!, box: cut.box };
  }
  const kept: Box[] = [];
  for (const band of out) {
    if (band.right - band.left < HALF || band.bottom - band.top < HALF) continue;
    const last = kept[kept.length - 1];
    if (last && Math.abs(last.left - band.left) <= HALF && Math.abs(last.right - band.right) <= HALF && band.top <= last.bottom + HALF && band.bottom >= last.top - HALF) {
      last.top = Math.min(last.top, band.top);
      last.bottom = Math.max(last.bottom, band.bottom);
      continue;
    }
    kept.push({ ...band });
  }
  return kept;
}

const boxOf = (rect: DOMRect | { top: number; bottom: number; left: number; right: number }): Box => ({
  top: rect.top,
  bottom: rect.bottom,
  left: rect.left,
  right: rect.right,
});

/** The innermost blocks a range reaches into (textblocks and leaf blocks), with their positions. */
export function reachedBlocks(doc: ProseNode, from: number, to: number): { node: ProseNode; pos: number }[] {
  const out: { node: ProseNode; pos: number }[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isBlock) return false;
    if (node.isTextblock || node.isLeaf) {
      out.push({ node, pos });
      return false;
    }
    return true;
  });
  return out;
}

/** The last text node at or inside `node`, or null. */
function lastText(node: Node | null): Text | null {
  while (node && !(node instanceof Text)) node = node.lastChild;
  return node;
}

/**
 * The caret's box at `pos`. At the end of a right-to-left paragraph the editor
 * finds no box there (it answers one of no height at the window's corner), so
 * the caret is put at the far edge of the character before it: its left in a
 * right-to-left block, its right otherwise.
 */
function caretBox(view: EditorView, pos: number, rtl: boolean): Box | null {
  try {
    const c = view.coordsAtPos(pos);
    if (c.bottom > c.top) return { top: c.top, bottom: c.bottom, left: c.left, right: c.left };
  } catch {
    // Measured from the character before it, below.
  }
  try {
    const at = view.domAtPos(pos, -1);
    let text: Text | null = at.node instanceof Text ? at.node : null;
    let offset = at.offset;
    if (!text && at.offset > 0) {
      text = lastText(at.node.childNodes[at.offset - 1] ?? null);
      offset = text?.length ?? 0;
    }
    if (!text || offset === 0) return null;
    const range = document.createRange();
    range.setStart(text, offset - 1);
    range.setEnd(text, offset);
    const rect = [...range.getClientRects()].filter((r) => r.width > 0).pop();
    if (!rect) return null;
    const x = rtl ? rect.left : rect.right;
    return { top: rect.top, bottom: rect.bottom, left: x, right: x };
  } catch {
    return null;
  }
}

/** Rectangles gathered into lines by their vertical middles. */
function gatherLines(rects: readonly Box[]): Box[] {
  const lines: Box[] = [];
  for (const rect of [...rects].sort((a, b) => a.top - b.top || a.left - b.left)) {
    const middle = (rect.top + rect.bottom) / 2;
    const line = lines.find((l) => middle >= l.top && middle <= l.bottom);
    if (line) {
      line.top = Math.min(line.top, rect.top);
      line.bottom = Math.max(line.bottom, rect.bottom);
      line.left = Math.min(line.left, rect.left);
      line.right = Math.max(line.right, rect.right);
    } else lines.push({ ...rect });
  }
  return lines.sort((a, b) => a.top - b.top);
}

/**
 * The element a block's text is drawn in: the block's own, or for a block
 * drawn beside its picture (a diagram's or a formula's source over what it
 * draws) the listing of its source alone, so neither the band nor the lifted
 * ground reaches down over the picture.
 */
export function textElement(element: HTMLElement): HTMLElement {
  if (!element.classList.contains("rendered-block")) return element;
  return element.querySelector<HTMLElement>(":scope > pre") ?? element;
}

/** Measures the blocks a selection from `from` to `to` reaches into, in window coordinates. */
export function measure(view: EditorView, from: number, to: number): BlockCut[] {
  const cuts: BlockCut[] = [];
  for (const { node, pos } of reachedBlocks(view.state.doc, from, to)) {
    const dom = view.nodeDOM(pos);
    if (!(dom instanceof HTMLElement)) continue;
    const element = textElement(dom);
    const box = boxOf(element.getBoundingClientRect());
    const start = pos + 1;
    const end = pos + node.nodeSize - 1;
    const startsInside = node.isTextblock && from >= start && from <= end;
    const endsInside = node.isTextblock && to >= start && to <= end;
    if (!startsInside && !endsInside) {
      cuts.push({ box, floor: box.bottom, lines: [], from: null, to: null });
      continue;
    }
    const style = getComputedStyle(element);
    const floor = box.bottom - (parseFloat(style.paddingBottom) || 0) - (parseFloat(style.borderBottomWidth) || 0);
    const first = Math.max(from, start);
    const rects: Box[] = [];
    try {
      const a = view.domAtPos(first);
      const b = view.domAtPos(end);
      const range = document.createRange();
      range.setStart(a.node, a.offset);
      range.setEnd(b.node, b.offset);
      for (const rect of Array.from(range.getClientRects())) if (rect.width > 0 || rect.height > 0) rects.push(boxOf(rect));
    } catch {
      // A block the page cannot measure is taken whole.
    }
    const rtl = style.direction === "rtl";
    const startCaret = caretBox(view, first, rtl);
    const endCaret = caretBox(view, Math.min(to, end), rtl);
    if (startCaret) rects.push(startCaret);
    if (endCaret) rects.push(endCaret);
    const lines = gatherLines(rects);
    if (lines.length === 0) {
      cuts.push({ box, floor: box.bottom, lines: [], from: null, to: null });
      continue;
    }
    let toCut: BlockCut["to"] = null;
    if (endsInside && endCaret) {
      const middle = (endCaret.top + endCaret.bottom) / 2;
      let line = lines.findIndex((l) => middle >= l.top && middle <= l.bottom);
      if (line < 0) line = lines.length - 1;
      toCut = { line, x: endCaret.left };
    }
    cuts.push({ box, floor, lines, from: startsInside && from > start && startCaret ? startCaret.left : null, to: toCut, rtl });
  }
  return cuts;
}
