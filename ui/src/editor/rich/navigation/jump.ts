/**
 * Going somewhere in the writing view: a heading the outline, a link or the
 * navigation strip names, a footnote and back. The place comes to rest
 * `LANDING` pixels under the pane's top (or where the document ends), glided
 * there as the split view glides, and is held there for `HOLD_MS` while the
 * page settles: pictures arriving above it or a formula swapping its source
 * for its drawing would otherwise push it out of sight. The writer taking the
 * pane over (wheel, touch, press, key, a scroll of their own) ends the hold at
 * once. The block gone to is flashed once; none of this is in the history.
 */
import { NodeSelection, Plugin, PluginKey, Selection, TextSelection } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { LANDING } from "../../landing";
import { Glide, SCROLL_GESTURES } from "../split/glide";
import { pausedDispatch } from "../pausedDispatch";

/** How long a landing is held while the page settles. */
export const HOLD_MS = 1500;
/** How long the block gone to is outlined. */
export const FLASH_MS = 600;
export const FLASH = "kavelu-flash";

/** A range to flash, or null to clear. */
export type FlashMeta = { from: number; to: number } | null;

export const flashKey = new PluginKey<DecorationSet>("kavelu-flash");

/** The flash: one node decoration over the block gone to, cleared after 600 ms (later while a composition lasts). */
export function flash(): Plugin<DecorationSet> {
  const later = pausedDispatch(flashKey, null, FLASH_MS);
  return new Plugin<DecorationSet>({
    key: flashKey,
    state: {
      init: () => DecorationSet.empty,
      apply(tr, previous) {
        const meta = tr.getMeta(flashKey) as FlashMeta | undefined;
        if (meta === undefined) return tr.docChanged ? previous.map(tr.mapping, tr.doc) : previous;
        if (meta === null) return DecorationSet.empty;
        const node = tr.doc.nodeAt(meta.from);
        if (!node) return DecorationSet.empty;
        later.start();
        return DecorationSet.create(tr.doc, [Decoration.node(meta.from, meta.from + node.nodeSize, { class: FLASH })]);
      },
    },
    props: {
      decorations: (state) => flashKey.getState(state),
    },
    view: later.attach,
  });
}

/** The scrolling pane around the view, or null. */
export function paneOf(view: EditorView): HTMLElement | null {
  let element = (view.dom as HTMLElement).parentElement;
  while (element) {
    if (element.classList.contains("writing-scroll")) return element;
    const overflow = getComputedStyle(element).overflowY;
    if (overflow === "auto" || overflow === "scroll") return element;
    element = element.parentElement;
  }
  return null;
}

/**
 * The scroll position that puts something whose top is at `top` (window
 * coordinates) `offset` pixels under the pane's top, within what the pane can
 * scroll: the last headings of a document land where it ends.
 */
export function landingTop(pane: HTMLElement, top: number, offset = LANDING): number {
  const wanted = pane.scrollTop + (top - pane.getBoundingClientRect().top) - offset;
  return Math.max(0, Math.min(wanted, pane.scrollHeight - pane.clientHeight));
}

export interface HoldOptions {
  /** The glide moving the pane there, which the hold waits for. */
  glide?: Glide;
  /** The element whose size changes mean the page moved (the editor's). */
  watch?: HTMLElement;
}

/**
 * Holds a landing: while the page settles the place (`target`, the top of the
 * place in window coordinates, or null once it is gone) is brought back under
 * the pane's top after every change of size. Answers a function that ends it.
 */
export function holdLanding(pane: HTMLElement, target: () => number | null, duration = HOLD_MS, options: HoldOptions = {}): () => void {
  const anchoring = pane.style.overflowAnchor;
  // The pane's own anchoring would correct the same shift a second time.
  pane.style.overflowAnchor = "none";
  let left = pane.scrollTop;
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    pane.style.overflowAnchor = anchoring;
    observer?.disconnect();
    clearTimeout(timer);
    pane.removeEventListener("scroll", onScroll);
    for (const gesture of SCROLL_GESTURES) pane.removeEventListener(gesture, end);
  };
  const measure = () => {
    if (ended) return;
    if (!pane.isConnected) return end();
    if (options.glide?.running) return;
    const top = target();
    if (top === null) return end();
    const wanted = landingTop(pane, top);
    if (Math.abs(wanted - pane.scrollTop) > 1) pane.scrollTop = wanted;
    left = pane.scrollTop;
  };
  const onScroll = () => {
    if (options.glide?.running) {
      left = pane.scrollTop;
      return;
    }
    if (Math.abs(pane.scrollTop - left) > 1) end();
  };
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => measure()) : null;
  observer?.observe(options.watch ?? pane.firstElementChild ?? pane);
  pane.addEventListener("scroll", onScroll, { passive: true });
  for (const gesture of SCROLL_GESTURES) pane.addEventListener(gesture, end, { passive: true });
  const timer = setTimeout(end, duration);
  return end;
}

// One landing at a time per view, with the glide that carries it.
const landings = new WeakMap<EditorView, { glide: Glide; stop: () => void }>();

/** Ends the landing a view holds, if any. */
export function releaseLanding(view: EditorView): void {
  landings.get(view)?.stop();
}

/** The top of the block at `pos` (window coordinates), or null when it cannot be read. */
function blockTop(view: EditorView, pos: number): number | null {
  const dom = view.nodeDOM(pos);
  if (dom instanceof HTMLElement && dom.isConnected) return dom.getBoundingClientRect().top;
  try {
    return view.coordsAtPos(Math.min(pos + 1, view.state.doc.content.size)).top;
  } catch {
    return null;
  }
}

export interface LandOptions {
  /** Flash the block gone to. */
  flash?: boolean;
  /** Put the caret there and take the focus. */
  caret?: boolean;
}

/**
 * Goes to the block at `position`: with `caret` (the default) the caret goes to
 * the start of its text (or the block is selected when it has none) and the
 * view takes the focus without scrolling; the pane glides the block to
 * `LANDING` under its top and holds it there for `HOLD_MS`.
 */
export function landOn(view: EditorView, position: number, options: LandOptions = {}): boolean {
  const { caret = true } = options;
  const doc = view.state.doc;
  const at = Math.max(0, Math.min(position, doc.content.size));
  const node = doc.nodeAt(at);
  if (!node) return false;
  if (caret || options.flash) {
    const tr = view.state.tr.setMeta("addToHistory", false);
    if (caret) {
      let selection: Selection;
      if (node.isTextblock) selection = TextSelection.create(doc, at + 1);
      else if (node.textContent.length > 0) selection = Selection.findFrom(doc.resolve(at + 1), 1, true) ?? Selection.near(doc.resolve(at));
      else selection = NodeSelection.isSelectable(node) ? NodeSelection.create(doc, at) : Selection.near(doc.resolve(at));
      tr.setSelection(selection);
    }
    if (options.flash) tr.setMeta(flashKey, { from: at, to: at + node.nodeSize } satisfies FlashMeta);
    // No scrollIntoView: the editor would scroll to the nearest edge instead.
    view.dispatch(tr);
    if (caret) (view.dom as HTMLElement).focus({ preventScroll: true });
  }
  const pane = paneOf(view);
  if (!pane) return true;
  landings.get(view)?.stop();
  const landed = view.state.doc;
  const target = () => (view.state.doc === landed || view.state.doc.eq(landed) ? blockTop(view, at) : null);
  const glide = landings.get(view)?.glide ?? new Glide();
  glide.to(pane, () => {
    const top = target();
    return top === null ? pane.scrollTop : landingTop(pane, top);
  });
  const stop = holdLanding(pane, target, HOLD_MS, { glide, watch: view.dom as HTMLElement });
  landings.set(view, {
    glide,
    stop: () => {
      stop();
      glide.cancel();
    },
  });
  return true;
}

/**
 * Goes to the node at `position` as footnotes and their references go to each
 * other: the caret near `caret`, the node flashed, the view focused and the
 * node's element brought to the middle of the pane.
 */
export function reveal(view: EditorView, position: number, caret = position + 1): void {
  const doc = view.state.doc;
  const node = doc.nodeAt(position);
  if (!node) return;
  const tr = view.state.tr
    .setSelection(Selection.near(doc.resolve(Math.max(0, Math.min(caret, doc.content.size)))))
    .setMeta(flashKey, { from: position, to: position + node.nodeSize } satisfies FlashMeta)
    .setMeta("addToHistory", false);
  view.dispatch(tr);
  view.focus();
  const dom = view.nodeDOM(position);
  if (dom instanceof HTMLElement) dom.scrollIntoView({ block: "center" });
}
