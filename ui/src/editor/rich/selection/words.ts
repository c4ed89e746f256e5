/**
 * A double click selects the word under the pointer, by the page's own word
 * segmenter (so a run of Chinese, Japanese or Thai splits into its dictionary
 * words), and a drag after it extends by whole words either way, always
 * keeping the word begun on. Answered as the editor's own double click, so a
 * third click still takes the paragraph.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { wordAt } from "../../wordAt";
import { edgeWalker } from "../tables/handlePlan";
import { paneOf } from "../navigation/jump";

/** A textblock's text with one U+FFFC for every position of an inline node that is not text. */
export function blockWordText(block: ProseNode): string {
  const parts: string[] = [];
  block.forEach((child) => parts.push(child.isText ? child.text! : "\ufffc".repeat(child.nodeSize)));
  return parts.join("");
}

/** The word (document positions) under a window point, or null. */
export function wordUnder(view: EditorView, x: number, y: number): { from: number; to: number } | null {
  const found = view.posAtCoords({ left: x, top: y });
  if (!found) return null;
  const $pos = view.state.doc.resolve(found.pos);
  const block = $pos.parent;
  if (!block.isTextblock || block.content.size === 0) return null;
  const start = $pos.start();
  const offset = found.pos - start;
  let before = offset >= block.content.size;
  if (!before && offset > 0) {
    // The position is the nearer boundary: the character after it is under the pointer only when the point is on it.
    try {
      const a = view.coordsAtPos(found.pos, 1);
      const b = view.coordsAtPos(found.pos + 1, -1);
      const left = Math.min(a.left, b.left);
      const right = Math.max(a.left, b.left);
      if (x < left || x > right || y < a.top || y > a.bottom) before = true;
    } catch {
      before = false;
    }
  }
  const word = wordAt(blockWordText(block), offset, before);
  if (word.to <= word.from) return null;
  return { from: start + word.from, to: start + word.to };
}

function plainPrimary(event: MouseEvent): boolean {
  return event.button === 0 && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey;
}

/**
 * The writing view's double click: selects the word under the pointer and
 * follows a drag by whole words until the button is released. Whether the
 * press was taken.
 */
export function selectByWords(view: EditorView, event: MouseEvent): boolean {
  if (!plainPrimary(event)) return false;
  const target = event.target as HTMLElement | null;
  const dom = view.dom as HTMLElement;
  if (!target || !dom.contains(target) || target === dom) return false;
  if (target.closest("[contenteditable=false]") && dom.contains(target.closest("[contenteditable=false]"))) return false;
  const first = wordUnder(view, event.clientX, event.clientY);
  if (!first) return false;
  const set = (anchor: number, head: number) => {
    const doc = view.state.doc;
    const current = view.state.selection;
    if (current.anchor === anchor && current.head === head) return;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, anchor, head)).setMeta("pointer", true));
  };
  set(first.from, first.to);
  view.focus();
  event.preventDefault();

  const doc = view.state.doc;
  const pane = paneOf(view);
  const walker = edgeWalker();
  let x = event.clientX;
  let y = event.clientY;
  let moved = false;
  let frame = 0;
  let lastScroll = pane?.scrollTop ?? 0;
  const extend = () => {
    if (view.state.doc !== doc) return;
    const word = wordUnder(view, x, y);
    if (!word) return;
    if (word.from < first.from) set(first.to, word.from);
    else set(first.from, Math.max(first.to, word.to));
  };
  const tick = (now: number) => {
    frame = requestAnimationFrame(tick);
    if (pane) {
      const step = walker.step(now, y, pane.getBoundingClientRect());
      if (step) pane.scrollTop += step;
    }
    const scrolled = pane ? pane.scrollTop !== lastScroll : false;
    lastScroll = pane?.scrollTop ?? 0;
    if (moved || scrolled) {
      moved = false;
      extend();
    }
  };
  const stop = () => {
    cancelAnimationFrame(frame);
    window.removeEventListener("mousemove", onMove, true);
    window.removeEventListener("mouseup", onUp, true);
    window.removeEventListener("blur", stop);
  };
  const onMove = (move: MouseEvent) => {
    if (move.buttons === 0 || view.state.doc !== doc) return stop();
    x = move.clientX;
    y = move.clientY;
    moved = true;
  };
  const onUp = (up: MouseEvent) => {
    x = up.clientX;
    y = up.clientY;
    extend();
    // The engine would finish the click by collapsing the word to a caret.
    up.preventDefault();
    stop();
  };
  window.addEventListener("mousemove", onMove, true);
  window.addEventListener("mouseup", onUp, true);
  window.addEventListener("blur", stop);
  frame = requestAnimationFrame(tick);
  return true;
}
