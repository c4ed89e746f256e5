/**
 * Typewriter scrolling: the line being written rests at one height in the
 * window. It answers only to the writer's own typing and caret keys, so a
 * scroll by hand is never undone and a click never scrolls.
 */

/** Where the middle of the caret's line rests, as a share of the view's height. */
export const TYPEWRITER_RATIO = 0.45;
/** A caret move counts as the writer's own only this soon after a key or an input. */
export const TYPED_RECENTLY_MS = 250;
/** Closer than this the line already rests where it should. */
const SETTLED_PX = 1;

/** What the scroll is computed from. */
export interface TypewriterGeometry {
  caretTop: number;
  caretHeight: number;
  viewTop: number;
  viewHeight: number;
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** The scroll top that puts the caret's middle at `ratio` of the view, or null when no scroll is needed. */
export function typewriterScroll(g: TypewriterGeometry, ratio = TYPEWRITER_RATIO): number | null {
  const delta = g.caretTop + g.caretHeight / 2 - (g.viewTop + g.viewHeight * ratio);
  const max = Math.max(0, g.scrollHeight - g.clientHeight);
  const target = Math.min(Math.max(g.scrollTop + delta, 0), max);
  return Math.abs(target - g.scrollTop) < SETTLED_PX ? null : target;
}

function caretBox(host: Element): DOMRect | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  let range: Range | null = null;
  if (selection.focusNode && host.contains(selection.focusNode)) {
    range = document.createRange();
    range.setStart(selection.focusNode, selection.focusOffset);
  } else if (host.contains(selection.getRangeAt(0).startContainer)) {
    range = selection.getRangeAt(0);
  }
  if (!range) return null;
  const box = range.getBoundingClientRect();
  if (box.height > 0) return box;
  const first = Array.from(range.getClientRects()).find((r) => r.height > 0);
  if (first) return first;
  const holder = range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement;
  return holder?.getBoundingClientRect() ?? null;
}

/** Keeps the caret of `scroller` at the resting height while on; gives the function that stops it. */
export function installTypewriter(scroller: HTMLElement): () => void {
  let lastTyped = -Infinity;
  let pressed = false;
  let frame = 0;
  // Whether the writer's own key or input asked for the frame: judged when the event
  // comes, so a frame that a busy page draws late still brings the line to rest.
  let typed = false;
  const ask = () => {
    if (performance.now() - lastTyped <= TYPED_RECENTLY_MS) typed = true;
    if (!frame) frame = requestAnimationFrame(update);
  };
  const update = () => {
    frame = 0;
    const wanted = typed;
    typed = false;
    if (pressed || !wanted) return;
    const box = caretBox(scroller);
    if (!box) return;
    const view = scroller.getBoundingClientRect();
    const target = typewriterScroll({
      caretTop: box.top, caretHeight: box.height, viewTop: view.top, viewHeight: view.height,
      scrollTop: scroller.scrollTop, scrollHeight: scroller.scrollHeight, clientHeight: scroller.clientHeight,
    });
    if (target === null) return;
    const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
    const smooth = !reduced && Math.abs(target - scroller.scrollTop) > box.height / 2;
    scroller.scrollTo({ top: target, behavior: smooth ? "smooth" : "auto" });
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.metaKey || event.ctrlKey || event.altKey) return;
    lastTyped = performance.now();
    ask();
  };
  const onInput = () => {
    lastTyped = performance.now();
    ask();
  };
  const onDown = () => (pressed = true);
  const onUp = () => (pressed = false);
  scroller.addEventListener("keydown", onKey);
  scroller.addEventListener("input", onInput);
  scroller.addEventListener("pointerdown", onDown);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", onUp);
  document.addEventListener("selectionchange", ask);
  return () => {
    if (frame) cancelAnimationFrame(frame);
    scroller.removeEventListener("keydown", onKey);
    scroller.removeEventListener("input", onInput);
    scroller.removeEventListener("pointerdown", onDown);
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", onUp);
    document.removeEventListener("selectionchange", ask);
  };
}
