/**
 * Presses on the pane's blank space: beside the text column or under the
 * last block. One press puts the caret at the nearest place (in a margin, the
 * nearer end of the line beside it, which the layout answers per paragraph,
 * right to left or left to right); two take the visual line beside it; three
 * the paragraph. Held and dragged, it selects from there, every head coming
 * from the nearest place, so a selection never has an end out in a margin.
 */
import { Selection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { holdDragging } from "../drop/dragging";
import { documentEnd } from "../blocks/blockEnd";
import { edgeWalker } from "../tables/handlePlan";
import type { Box } from "./bands";

/** How far the pointer travels before a press becomes a drag. */
export const DRAG_TRAVEL = 4;

/** A point on blank space, read against the column: the document's start, its end, or a point inside the column at the same height. */
export function marginPoint(x: number, y: number, column: Box, contentTop: number, contentBottom: number): "start" | "end" | { x: number; y: number } {
  if (y < contentTop) return "start";
  if (y > contentBottom) return "end";
  return {
    x: Math.min(Math.max(x, column.left + 1), column.right - 1),
    y: Math.min(Math.max(y, column.top + 1), column.bottom - 1),
  };
}

/** The text column of the editor: its box less its padding. */
export function columnOf(view: EditorView): Box {
  const dom = view.dom as HTMLElement;
  const rect = dom.getBoundingClientRect();
  const style = getComputedStyle(dom);
  return {
    top: rect.top + (parseFloat(style.paddingTop) || 0),
    bottom: rect.bottom - (parseFloat(style.paddingBottom) || 0),
    left: rect.left + (parseFloat(style.paddingLeft) || 0),
    right: rect.right - (parseFloat(style.paddingRight) || 0),
  };
}

function blockBox(view: EditorView, index: number): DOMRect | null {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += view.state.doc.child(i).nodeSize;
  const dom = view.nodeDOM(pos);
  return dom instanceof HTMLElement ? dom.getBoundingClientRect() : null;
}

/** The selection at the place nearest a point on blank space. */
export function placeNear(view: EditorView, x: number, y: number): Selection {
  const doc = view.state.doc;
  if (doc.childCount === 0) return Selection.atEnd(doc);
  const first = blockBox(view, 0);
  const last = blockBox(view, doc.childCount - 1);
  const point = marginPoint(x, y, columnOf(view), first?.top ?? -Infinity, last?.bottom ?? Infinity);
  if (point === "start") return Selection.atStart(doc);
  if (point === "end") return documentEnd(doc);
  const found = view.posAtCoords({ left: point.x, top: point.y });
  if (!found) return documentEnd(doc);
  return Selection.near(doc.resolve(found.pos));
}

/** Puts the caret at the place nearest a point and answers the top-level gap a new paragraph there would take. */
export function caretNear(view: EditorView, x: number, y: number): number {
  const selection = placeNear(view, x, y);
  view.dispatch(view.state.tr.setSelection(selection).setMeta("pointer", true));
  const doc = view.state.doc;
  let gap = 0;
  let pos = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const box = blockBox(view, i);
    pos += doc.child(i).nodeSize;
    if (box && box.top <= y) gap = pos;
  }
  return gap;
}

/** The visual line beside a point at the paragraph's height: its first and last positions, ordered and inside the paragraph's text. */
function lineBeside(view: EditorView, y: number, around: Selection): { from: number; to: number } {
  const $pos = around.$head;
  if (!$pos.parent.isTextblock) return { from: around.from, to: around.to };
  const column = columnOf(view);
  const dom = view.nodeDOM($pos.before());
  const box = dom instanceof HTMLElement ? dom.getBoundingClientRect() : null;
  const top = box ? Math.min(Math.max(y, box.top + 1), box.bottom - 1) : y;
  const a = view.posAtCoords({ left: column.left + 1, top });
  const b = view.posAtCoords({ left: column.right - 1, top });
  const start = $pos.start();
  const end = $pos.end();
  const clamp = (n: number) => Math.min(Math.max(n, start), end);
  const ends = [clamp(a?.pos ?? start), clamp(b?.pos ?? end)].sort((m, n) => m - n);
  return { from: ends[0]!, to: ends[1]! };
}

/** What a press by its click count takes: the place, the line beside it, or the paragraph. */
function pressed(view: EditorView, x: number, y: number, count: number): { from: number; to: number } {
  const place = placeNear(view, x, y);
  if (count <= 1 || !(place instanceof TextSelection) || !place.$head.parent.isTextblock) return { from: place.anchor, to: place.head };
  if (count === 2) return lineBeside(view, y, place);
  return { from: place.$head.start(), to: place.$head.end() };
}

/**
 * A primary press on the pane's blank space: places or selects as the click
 * count says, then follows a drag until the button is released; Escape
 * collapses a text selection to its anchor. The drag signal is held
 * meanwhile, so floating bars and handles stay away.
 */
export function selectFromMargin(view: EditorView, scroller: HTMLElement, event: MouseEvent): void {
  const doc = view.state.doc;
  const press = pressed(view, event.clientX, event.clientY, event.detail);
  const anchorOf = (head: number) => (head < press.from ? press.to : press.from);
  const set = (anchor: number, head: number) => {
    const current = view.state.selection;
    if (current.anchor === anchor && current.head === head) return;
    const selection = anchor === head ? placeAt(view, head) : TextSelection.between(view.state.doc.resolve(anchor), view.state.doc.resolve(head));
    view.dispatch(view.state.tr.setSelection(selection).setMeta("pointer", true));
  };
  if (event.shiftKey) set(view.state.selection.anchor, press.to);
  else if (press.from === press.to) view.dispatch(view.state.tr.setSelection(placeNear(view, event.clientX, event.clientY)).setMeta("pointer", true));
  else set(press.from, press.to);
  view.focus();
  event.preventDefault();

  const release = holdDragging();
  const walker = edgeWalker();
  const startX = event.clientX;
  const startY = event.clientY;
  let x = startX;
  let y = startY;
  let dragging = false;
  let moved = false;
  let lastScroll = scroller.scrollTop;
  let frame = 0;
  const tick = (now: number) => {
    frame = requestAnimationFrame(tick);
    if (!dragging) return;
    const step = walker.step(now, y, scroller.getBoundingClientRect());
    if (step) scroller.scrollTop += step;
    const scrolled = scroller.scrollTop !== lastScroll;
    lastScroll = scroller.scrollTop;
    if (!moved && !scrolled) return;
    moved = false;
    if (view.state.doc !== doc) return end();
    const head = placeNear(view, x, y).head;
    set(event.shiftKey ? view.state.selection.anchor : anchorOf(head), head);
  };
  const end = () => {
    cancelAnimationFrame(frame);
    window.removeEventListener("mousemove", onMove, true);
    window.removeEventListener("mouseup", end, true);
    window.removeEventListener("keydown", onKey, true);
    window.removeEventListener("blur", end);
    release();
  };
  const onMove = (move: MouseEvent) => {
    if (move.buttons === 0) return end();
    x = move.clientX;
    y = move.clientY;
    if (!dragging && Math.hypot(x - startX, y - startY) >= DRAG_TRAVEL) dragging = true;
    moved = true;
  };
  const onKey = (key: KeyboardEvent) => {
    if (key.key !== "Escape") return;
    key.preventDefault();
    key.stopPropagation();
    const selection = view.state.selection;
    if (view.state.doc === doc && selection instanceof TextSelection && !selection.empty) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, selection.anchor)).setMeta("pointer", true));
    }
    end();
  };
  window.addEventListener("mousemove", onMove, true);
  window.addEventListener("mouseup", end, true);
  window.addEventListener("keydown", onKey, true);
  window.addEventListener("blur", end);
  frame = requestAnimationFrame(tick);
}

function placeAt(view: EditorView, pos: number): Selection {
  return Selection.near(view.state.doc.resolve(pos));
}
