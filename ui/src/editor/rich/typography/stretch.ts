/**
 * The stretch of the document the typography family draws: the part of the
 * page the writer sees, with a margin either side, in whole top-level blocks.
 * A keystroke then maps and compares a set of a few screens of decorations,
 * not one of the whole document, and what lies far off screen is drawn when a
 * scroll brings it near. Where the page has no layout to ask (a view not yet
 * shown, a test page), the stretch is the text around the caret.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Transaction } from "@milkdown/kit/prose/state";

/** A range of document positions. */
export interface Stretch {
  from: number;
  to: number;
}

/** Without layout, how many positions either side of the caret are drawn: about as much prose as the measured stretch's five band heights hold. */
export const CARET_REACH = 5000;
/** The margin a measured stretch must keep either side of what is seen, in heights of the visible band. */
export const NEEDED_MARGIN = 1;
/** The margin drawn when the stretch moves, in heights of the visible band: a scroll of a screen draws nothing. */
export const DRAWN_MARGIN = 2;

/** The range grown to the edges of the top-level blocks its ends fall in. */
export function snap(doc: ProseNode, range: Stretch): Stretch {
  const size = doc.content.size;
  const from = Math.max(0, Math.min(size, Math.min(range.from, range.to)));
  const to = Math.max(0, Math.min(size, Math.max(range.from, range.to)));
  const start = doc.resolve(from);
  const end = doc.resolve(to);
  return { from: start.depth > 0 ? start.before(1) : from, to: end.depth > 0 ? end.after(1) : to };
}

/** The stretch drawn around a position when there is no layout to measure. */
export function aroundCaret(doc: ProseNode, pos: number): Stretch {
  return snap(doc, { from: pos - CARET_REACH, to: pos + CARET_REACH });
}

export function sameStretch(a: Stretch, b: Stretch): boolean {
  return a.from === b.from && a.to === b.to;
}

export function contains(outer: Stretch, inner: Stretch): boolean {
  return outer.from <= inner.from && outer.to >= inner.to;
}

/** Whether a node at `pos` of size `size` has any position inside the stretch. */
export function meets(stretch: Stretch, pos: number, size: number): boolean {
  return pos < stretch.to && pos + size > stretch.from;
}

/** The nearest ancestor of an element that scrolls, or null for the page itself. */
function scroller(element: HTMLElement): HTMLElement | null {
  const view = element.ownerDocument.defaultView;
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = view?.getComputedStyle(at).overflowY ?? "";
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return at;
  }
  return null;
}

/** What the view's page shows of it: the stretch a view must hold, and the one to draw when it moves. */
export interface Seen {
  needed: Stretch;
  drawn: Stretch;
  /** The first block in view, by which the view is kept still when blocks above it are drawn anew. */
  anchor: Element | null;
}

/**
 * The top-level blocks within `margin` band heights of the visible band of the
 * view, from the page's layout; null where the view has no layout (hidden, or
 * a page that lays nothing out). The blocks are found by halving over the
 * document's children, so a measure reads a dozen boxes however long the document.
 */
export function measureSeen(view: EditorView, cache: { scroller?: HTMLElement | null }): Seen | null {
  const dom = view.dom;
  const page = dom.ownerDocument.defaultView;
  if (!page || !dom.isConnected) return null;
  const box = dom.getBoundingClientRect();
  if (box.height <= 0 || box.width <= 0) return null;
  if (cache.scroller === undefined || (cache.scroller && !cache.scroller.contains(dom))) cache.scroller = scroller(dom);
  let top = 0;
  let bottom = page.innerHeight;
  if (cache.scroller) {
    const pane = cache.scroller.getBoundingClientRect();
    top = Math.max(top, pane.top);
    bottom = Math.min(bottom, pane.bottom);
  }
  const band = bottom - top;
  if (band <= 0) return null;
  const doc = view.state.doc;
  const offsets: number[] = [];
  doc.forEach((_child, offset) => offsets.push(offset));
  if (offsets.length === 0) return null;
  const boxes = new Map<number, DOMRect | null>();
  const boxOf = (index: number): DOMRect | null => {
    if (boxes.has(index)) return boxes.get(index)!;
    const node = view.nodeDOM(offsets[index]!);
    const found = node && (node as Element).getBoundingClientRect ? (node as Element).getBoundingClientRect() : null;
    boxes.set(index, found);
    return found;
  };
  // The first block whose bottom reaches `y` (goes past it, when `past`), and the last whose top is above `y`.
  const firstReaching = (y: number, past = false): number | null => {
    let low = 0;
    let high = offsets.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      const rect = boxOf(mid);
      if (!rect) return null;
      if (rect.bottom < y || (past && rect.bottom === y)) low = mid + 1;
      else high = mid;
    }
    return Math.min(low, offsets.length - 1);
  };
  const lastStarting = (y: number): number | null => {
    let low = 0;
    let high = offsets.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      const rect = boxOf(mid);
      if (!rect) return null;
      if (rect.top <= y) low = mid + 1;
      else high = mid;
    }
    return Math.max(0, low - 1);
  };
  const stretchOf = (margin: number): Stretch | null => {
    const first = firstReaching(top - margin * band);
    const last = lastStarting(bottom + margin * band);
    if (first === null || last === null) return null;
    const end = Math.max(first, last);
    return { from: offsets[first]!, to: offsets[end]! + doc.child(end).nodeSize };
  };
  const needed = stretchOf(NEEDED_MARGIN);
  const drawn = stretchOf(DRAWN_MARGIN);
  const seen = firstReaching(top, true);
  const anchor = seen === null ? null : view.nodeDOM(offsets[seen]!);
  return needed && drawn ? { needed, drawn, anchor: anchor instanceof Element ? anchor : null } : null;
}

/**
 * Dispatches `tr` and keeps the first block in view where it was: blocks drawn
 * anew above it can change height, and the writer's place must not move with
 * them, whether or not the page anchors its scrolling itself.
 */
export function dispatchKeepingPlace(view: EditorView, tr: Transaction, seen: Seen, cache: { scroller?: HTMLElement | null }): void {
  const anchor = seen.anchor;
  const before = anchor?.getBoundingClientRect().top ?? 0;
  view.dispatch(tr);
  if (!anchor?.isConnected) return;
  const shift = anchor.getBoundingClientRect().top - before;
  if (Math.abs(shift) < 0.5) return;
  if (cache.scroller) cache.scroller.scrollTop += shift;
  else view.dom.ownerDocument.defaultView?.scrollBy(0, shift);
}

/** The measuring of a view's layout: asked for again by `schedule`, or after a pause by `later`; `stop` lets go of it all. */
export interface LayoutWatch {
  schedule(): void;
  later(ms: number): void;
  stop(): void;
}

/**
 * Runs `measure` in the next frame after a scroll of the page or of any
 * scroller holding the view, a resize of the window or of the view, and once at
 * the start; never more than once a frame.
 */
export function watchLayout(view: EditorView, measure: () => void): LayoutWatch {
  const page = view.dom.ownerDocument.defaultView;
  let cancel: (() => void) | null = null;
  const run = () => {
    cancel = null;
    measure();
  };
  const schedule = () => {
    if (cancel !== null || !page) return;
    if (typeof page.requestAnimationFrame === "function") {
      const asked = page.requestAnimationFrame(run);
      cancel = () => page.cancelAnimationFrame(asked);
    } else {
      const asked = setTimeout(run, 16);
      cancel = () => clearTimeout(asked);
    }
  };
  const later = (ms: number) => {
    cancel?.();
    const asked = setTimeout(run, ms);
    cancel = () => clearTimeout(asked);
  };
  const scrolled = (event: Event) => {
    const target = event.target;
    if (target instanceof Node && target.nodeType !== 9 && !target.contains(view.dom)) return;
    schedule();
  };
  page?.document.addEventListener("scroll", scrolled, { capture: true, passive: true });
  page?.addEventListener("resize", schedule);
  const resizes = page && typeof page.ResizeObserver === "function" ? new page.ResizeObserver(schedule) : null;
  resizes?.observe(view.dom);
  schedule();
  return {
    schedule,
    later,
    stop() {
      cancel?.();
      cancel = null;
      page?.document.removeEventListener("scroll", scrolled, { capture: true });
      page?.removeEventListener("resize", schedule);
      resizes?.disconnect();
    },
  };
}
