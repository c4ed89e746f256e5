/**
 * The writing view paints its own selection, as a layer of rectangles under
 * the text (`selection-layer`, right after the editor's element in the pane's
 * content, so it scrolls with the text), and makes the browser's highlight
 * transparent. A selection longer than `SELECTION_PAINT_LIMIT` positions is
 * left to the browser (`native-selection` on the editor's root). Blocks with a
 * ground of their own (code, raw blocks, header cells, striped rows) have it
 * lifted while the selection reaches into them and drawn on the layer under
 * the band. Nothing is painted while an input method composes.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { AllSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { paneOf } from "../navigation/jump";
import { measure, selectionBands, textElement, type Box } from "./bands";

/** A selection over more positions than this is not painted here. */
export const SELECTION_PAINT_LIMIT = 20_000;
export const NATIVE_SELECTION = "native-selection";
export const SELECTION_GROUND = "pm-selection-ground";
export const SELECTION = "pm-selection";
export const SELECTION_OPEN = "pm-selection-open";
export const SELECTION_CLOSE = "pm-selection-close";

export interface Painted {
  /** The painted range, −1 when nothing is painted. */
  from: number;
  to: number;
  /** Too long to paint: left to the browser. */
  native: boolean;
  set: DecorationSet;
}

export const selectionPaintKey = new PluginKey<Painted>("kavelu-selection-paint");

const NOTHING: Painted = { from: -1, to: -1, native: false, set: DecorationSet.empty };
const GROUNDED = new Set(["code_block", "raw_block", "table_header"]);

/** Whether a node keeps a ground of its own that the band must be drawn over. */
function grounded(node: ProseNode, parent: ProseNode | null, index: number): boolean {
  if (GROUNDED.has(node.type.name)) return true;
  // The striped rows: the third, the fifth and so on, the header row being the first.
  return node.type.name === "table_row" && parent?.type.name === "table" && index > 0 && index % 2 === 0;
}

/** What a selection paints. */
export function paint(state: EditorState): Painted {
  const selection = state.selection;
  if (selection.empty || !(selection instanceof TextSelection || selection instanceof AllSelection)) return NOTHING;
  const { from, to } = selection;
  if (to - from > SELECTION_PAINT_LIMIT) return { from, to, native: true, set: DecorationSet.empty };
  const doc = state.doc;
  // The band lies under the text; only inline code, whose own ground would hide it, is painted
  // in the text itself. A span over plain text would cut the words it starts or ends in: the
  // engine shapes each element apart, so Arabic letters on either side of it stood unjoined.
  const decorations: Decoration[] = [];
  doc.nodesBetween(from, to, (node, pos, parent, index) => {
    if (grounded(node, parent, index)) decorations.push(Decoration.node(pos, pos + node.nodeSize, { class: SELECTION_GROUND }));
    if (!node.isTextblock) return true;
    // The ends of the pieces of inline code the selection takes in.
    let runStart = -1;
    let first: { pos: number; size: number } | null = null;
    let last: { pos: number; size: number } | null = null;
    const finish = () => {
      if (!first || !last) return;
      const runEnd = last.pos + last.size;
      if (from <= runStart && to > runStart) decorations.push(Decoration.inline(first.pos, first.pos + first.size, { class: SELECTION_OPEN }));
      if (from < runEnd && to >= runEnd) decorations.push(Decoration.inline(last.pos, last.pos + last.size, { class: SELECTION_CLOSE }));
    };
    node.forEach((child, offset) => {
      const at = pos + 1 + offset;
      const code = child.marks.some((mark) => mark.type.name === "inlineCode");
      if (code && at < to && at + child.nodeSize > from) {
        decorations.push(Decoration.inline(Math.max(at, from), Math.min(at + child.nodeSize, to), { class: SELECTION }));
      }
      if (code) {
        if (!first) {
          runStart = at;
          first = { pos: at, size: child.nodeSize };
        }
        last = { pos: at, size: child.nodeSize };
      } else {
        finish();
        first = last = null;
      }
    });
    finish();
    return false;
  });
  return { from, to, native: false, set: DecorationSet.create(doc, decorations) };
}

function apply(tr: Transaction, previous: Painted, state: EditorState): Painted {
  if (tr.getMeta(selectionPaintKey) === "withhold") return NOTHING;
  if (!tr.docChanged && !tr.selectionSet) return previous;
  const { from, to } = state.selection;
  // A selection set again to exactly the painted range keeps the band that is up.
  if (!tr.docChanged && from === previous.from && to === previous.to) return previous;
  return paint(state);
}

/** Rounds to whole device pixels, so two rectangles that meet leave no hairline. */
function device(value: number): number {
  const ratio = typeof devicePixelRatio === "number" && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.round(value * ratio) / ratio;
}

/** The layer's drawing: children reused in order, a style written only when it differs. */
class Layer {
  readonly element: HTMLElement;
  private frame = 0;
  private observer: ResizeObserver | null = null;
  private pane: HTMLElement | null = null;
  private readonly onScroll = (event: Event) => {
    if (event.target !== this.pane) this.schedule();
  };

  constructor(private readonly view: EditorView) {
    this.element = document.createElement("div");
    this.element.className = "selection-layer";
    this.element.setAttribute("aria-hidden", "true");
  }

  schedule(): void {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  private attach(): boolean {
    const dom = this.view.dom as HTMLElement;
    const pane = paneOf(this.view);
    if (!pane || !dom.parentElement) return false;
    if (this.element.previousElementSibling !== dom) dom.after(this.element);
    if (this.pane !== pane) {
      this.pane?.removeEventListener("scroll", this.onScroll, true);
      this.pane = pane;
      pane.addEventListener("scroll", this.onScroll, true);
    }
    if (!this.observer && typeof ResizeObserver === "function") {
      this.observer = new ResizeObserver(() => this.schedule());
      this.observer.observe(dom);
    }
    return true;
  }

  draw(): void {
    const state = selectionPaintKey.getState(this.view.state);
    const painted = state && state.from >= 0 && !state.native && !this.view.composing;
    if (!painted) {
      this.element.replaceChildren();
      return;
    }
    if (!this.attach()) return;
    const origin = this.element.getBoundingClientRect();
    const pieces: { kind: string; box: Box; ground?: string }[] = [];
    for (const element of (this.view.dom as HTMLElement).querySelectorAll<HTMLElement>(`.${SELECTION_GROUND}`)) {
      const rect = textElement(element).getBoundingClientRect();
      const ground = element.tagName === "TH" ? "head" : element.tagName === "TR" ? "stripe" : undefined;
      pieces.push({ kind: "selection-ground", box: rect, ground });
    }
    for (const band of selectionBands(measure(this.view, state.from, state.to))) pieces.push({ kind: "selection-band", box: band });
    const children = this.element.children;
    pieces.forEach((piece, i) => {
      let child = children[i] as HTMLElement | undefined;
      if (!child) {
        child = document.createElement("div");
        this.element.append(child);
      }
      if (child.className !== piece.kind) child.className = piece.kind;
      if (piece.ground) child.dataset.ground = piece.ground;
      else delete child.dataset.ground;
      const left = device(piece.box.left - origin.left);
      const top = device(piece.box.top - origin.top);
      const width = device(piece.box.right - origin.left) - left;
      const height = device(piece.box.bottom - origin.top) - top;
      const style = `left:${left}px;top:${top}px;width:${width}px;height:${height}px`;
      if (child.getAttribute("style") !== style) child.setAttribute("style", style);
    });
    while (this.element.children.length > pieces.length) this.element.lastElementChild!.remove();
  }

  destroy(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.observer?.disconnect();
    this.pane?.removeEventListener("scroll", this.onScroll, true);
    this.element.remove();
  }
}

/** The selection painting plug-in. */
export function selectionPaint(): Plugin<Painted> {
  let current: EditorView | null = null;
  return new Plugin<Painted>({
    key: selectionPaintKey,
    state: {
      init: (_config, state) => paint(state),
      apply: (tr, previous, _old, state) => apply(tr, previous, state),
    },
    props: {
      // The text an input method is deciding is drawn by the system; a span of the view's own would redraw it.
      decorations: (state) => (current?.composing ? DecorationSet.empty : selectionPaintKey.getState(state)?.set),
      attributes: (state): Record<string, string> => (selectionPaintKey.getState(state)?.native ? { class: NATIVE_SELECTION } : {}),
      handleDOMEvents: {
        compositionstart(view) {
          // The band goes before the browser replaces the selected text with marked text.
          const painted = selectionPaintKey.getState(view.state);
          if (painted && painted.from >= 0) view.dispatch(view.state.tr.setMeta(selectionPaintKey, "withhold").setMeta("addToHistory", false));
          return false;
        },
      },
    },
    view(view) {
      current = view;
      const layer = new Layer(view);
      layer.schedule();
      return {
        update(updated, previous) {
          const now = selectionPaintKey.getState(updated.state);
          const before = selectionPaintKey.getState(previous);
          if (now !== before || (now && now.from >= 0 && updated.state.doc !== previous.doc)) layer.schedule();
        },
        destroy: () => {
          layer.destroy();
          current = null;
        },
      };
    },
  });
}
