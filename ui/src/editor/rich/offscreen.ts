/**
 * Blocks far off screen in a long document stand in the page as empty boxes
 * of their height. The page's editing (a keystroke, a caret move) costs what
 * the page holds, so a chapter of two thousand blocks drawn in full made every
 * key wait for the whole of it; with stand-ins the page holds the screens
 * around what the writer sees, the blocks the selection ends in, and one box
 * for each other block. The editor's document is whole all the while: find,
 * the outline, counts, copy and saving read it, never the page.
 *
 * Which blocks are drawn is a decoration set, so the editor redraws exactly
 * the blocks that change sides; the view of every top-level block answers to
 * it (`wrapNodeViews`). The set marks the few drawn blocks, not the many that
 * stand in: the editor looks through a set's marks for every block it
 * redraws, so a mark for each of two thousand boxes cost every keystroke
 * millions of steps. A document that becomes short marks every block drawn
 * once, so the boxes left from when it was long are drawn again. The stretch drawn is measured
 * after a scroll, a resize or a large edit, as the typography family measures
 * its own, and the first block in view stays where it was when blocks above
 * it change from box to text or back.
 */
import type { Node as ProseNode, Schema } from "@milkdown/kit/prose/model";
import { DOMSerializer } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from "@milkdown/kit/prose/view";
import { CARET_REACH, aroundCaret, contains, dispatchKeepingPlace, measureSeen, meets, sameStretch, watchLayout, type Stretch } from "./typography/stretch";
import { editedTextblocks } from "./textEdits";

/** Past this many top-level blocks, blocks far off screen stand in as boxes. */
export const STAND_IN_BLOCKS = 100;

/** The height a block of no measured kind is given before anything was measured, in pixels per line of text. */
const LINE_HEIGHT = 28;
/** The characters of a line of prose before anything was measured. */
const LINE_CHARACTERS = 80;
/** Added to a block's length when heights are compared by length, so short blocks keep their margins' weight. */
const LENGTH_WEIGHT = 40;

/** An edit that adds or removes more positions than this has the page measured again. */
const LARGE_EDIT = 2000;

/** The mark of a block drawn in full. */
const DRAWN = { drawn: true };

export interface Offscreen {
  /** Whether the document is long enough for stand-ins. */
  on: boolean;
  /** The positions whose top-level blocks are drawn in full. */
  drawn: Stretch;
  /** Whether `drawn` came from the page's layout (else it is the text around the caret). */
  laidOut: boolean;
  /** The blocks kept drawn outside `drawn` for the selection, as "from-to" pairs, and as stretches. */
  kept: string;
  keptBlocks: Stretch[];
  /** The marks of the drawn blocks. */
  set: DecorationSet;
}

interface OffscreenMeta {
  drawn: Stretch;
}

export const offscreenKey = new PluginKey<Offscreen>("kavelu-offscreen");

/** Whether a top-level block with these decorations stands in, in a view in `state`. */
function standsIn(state: EditorState, decorations: readonly Decoration[]): boolean {
  if (!offscreenKey.getState(state)?.on) return false;
  for (const decoration of decorations) if ((decoration.spec as { drawn?: boolean }).drawn) return false;
  return true;
}

/**
 * The top-level blocks the selection needs drawn: the ones its ends are in and
 * their neighbours, so a caret that leaves its block by a key lands in text.
 */
function selectionBlocks(state: EditorState): Stretch[] {
  const doc = state.doc;
  const out: Stretch[] = [];
  for (const pos of new Set([state.selection.from, state.selection.to])) {
    const $pos = doc.resolve(pos);
    const index = $pos.index(0);
    const from = Math.max(0, index - 1);
    const to = Math.min(doc.childCount, index + 2);
    const start = $pos.posAtIndex(from, 0);
    let end = start;
    for (let i = from; i < to; i++) end += doc.child(i).nodeSize;
    out.push({ from: start, to: end });
  }
  return out;
}

function outside(kept: Stretch[], drawn: Stretch): Stretch[] {
  return kept.filter((k) => !contains(drawn, k));
}

const named = (kept: Stretch[]) => kept.map((k) => `${k.from}-${k.to}`).join(" ");

/**
 * The stretches whose top-level blocks are drawn in full, or null when every
 * block is: what other decorations of long stretches need to cover.
 */
export function drawnRanges(state: EditorState): Stretch[] | null {
  const own = offscreenKey.getState(state);
  return own?.on ? [own.drawn, ...own.keptBlocks] : null;
}

export function sameRanges(a: readonly Stretch[] | null, b: readonly Stretch[] | null): boolean {
  if (a === null || b === null) return a === b;
  return a.length === b.length && a.every((range, i) => sameStretch(range, b[i]!));
}

/** The marks of the top-level blocks drawn: those meeting the stretch or a kept block, or every one. */
function drawnSet(doc: ProseNode, drawn: Stretch | null, kept: Stretch[]): DecorationSet {
  const decorations: Decoration[] = [];
  const mark = (offset: number, size: number) => decorations.push(Decoration.node(offset, offset + size, {}, DRAWN));
  if (!drawn) doc.forEach((child, offset) => mark(offset, child.nodeSize));
  else {
    for (const stretch of [drawn, ...kept]) {
      doc.forEach((child, offset) => {
        const size = child.nodeSize;
        if (offset >= stretch.to || offset + size <= stretch.from) return;
        if (stretch !== drawn && meets(drawn, offset, size)) return;
        mark(offset, size);
      });
    }
  }
  return DecorationSet.create(doc, decorations);
}

/** Whether a transaction's edits lie inside blocks that are drawn (then no block changes sides). */
function editsInside(tr: Transaction, drawn: Stretch[]): boolean {
  const edited = editedTextblocks(tr);
  if (!edited) return false;
  return edited.every((block) => drawn.some((stretch) => meets(stretch, block.pos, block.after.nodeSize)));
}

function mapStretch(tr: Transaction, stretch: Stretch): Stretch {
  return { from: tr.mapping.map(stretch.from, -1), to: tr.mapping.map(stretch.to, 1) };
}

function initial(state: EditorState): Offscreen {
  const on = state.doc.childCount > STAND_IN_BLOCKS;
  const drawn = aroundCaret(state.doc, state.selection.head);
  const kept = selectionBlocks(state);
  const keptBlocks = outside(kept, drawn);
  return { on, drawn, laidOut: false, kept: named(keptBlocks), keptBlocks, set: on ? drawnSet(state.doc, drawn, kept) : DecorationSet.empty };
}

function apply(tr: Transaction, previous: Offscreen, state: EditorState): Offscreen {
  const on = state.doc.childCount > STAND_IN_BLOCKS;
  const meta = tr.getMeta(offscreenKey) as OffscreenMeta | undefined;
  let drawn = meta?.drawn ?? (tr.docChanged ? mapStretch(tr, previous.drawn) : previous.drawn);
  let laidOut = meta ? true : previous.laidOut;
  const head = state.selection.head;
  // A stretch that an edit widened by much more than a screen (a long paste, the document read in)
  // is let go of until the page is measured again.
  if (!meta && tr.docChanged && drawn.to - drawn.from > 2 * (previous.drawn.to - previous.drawn.from) + CARET_REACH) laidOut = false;
  // Without a layout to measure, the text around the caret is drawn.
  if (!laidOut && (tr.docChanged || tr.selectionSet)) drawn = aroundCaret(state.doc, head);
  if (!on) {
    if (!previous.on && !tr.docChanged && sameStretch(drawn, previous.drawn) && laidOut === previous.laidOut) return previous;
    // Every block of a short document is drawn: the boxes left from when it was long are told so once.
    const set = previous.on ? drawnSet(state.doc, null, []) : previous.set === DecorationSet.empty ? previous.set : previous.set.map(tr.mapping, state.doc);
    return { on, drawn, laidOut, kept: "", keptBlocks: [], set };
  }
  const blocks = selectionBlocks(state);
  const keptBlocks = outside(blocks, drawn);
  const kept = named(keptBlocks);
  const same = previous.on && kept === previous.kept && sameStretch(drawn, tr.docChanged ? mapStretch(tr, previous.drawn) : previous.drawn);
  if (same && !tr.docChanged) return previous;
  // A text edit inside drawn blocks leaves every block on its side: the marks are carried.
  if (same && editsInside(tr, [drawn, ...blocks])) return { on, drawn, laidOut, kept, keptBlocks, set: previous.set.map(tr.mapping, state.doc) };
  return { on, drawn, laidOut, kept, keptBlocks, set: drawnSet(state.doc, drawn, blocks) };
}

/** What is known of a drawn block's box, by the node it drew. */
interface Box {
  height: number;
  tag: string;
  className: string;
}

/** The heights measured of drawn blocks, and from them the height of a block that never was drawn. */
class Heights {
  private readonly boxes = new WeakMap<ProseNode, Box>();
  private readonly byKind = new Map<string, { height: number; weight: number }>();

  note(node: ProseNode, element: HTMLElement): void {
    const height = element.offsetHeight;
    if (height <= 0 || element.classList.contains("writing-stand-in")) return;
    const known = this.boxes.get(node);
    if (known && known.height === height) return;
    this.boxes.set(node, { height, tag: element.tagName.toLowerCase(), className: element.className });
    const kind = this.byKind.get(node.type.name) ?? { height: 0, weight: 0 };
    kind.height += height;
    kind.weight += node.textContent.length + LENGTH_WEIGHT;
    this.byKind.set(node.type.name, kind);
  }

  box(node: ProseNode): Box {
    const known = this.boxes.get(node);
    if (known) return known;
    // The text is gathered once: a chapter read in whole asks this of every block it has.
    const length = node.textContent.length;
    const weight = length + LENGTH_WEIGHT;
    const kind = this.byKind.get(node.type.name);
    const height = kind ? (kind.height / kind.weight) * weight : Math.max(1, Math.ceil(length / LINE_CHARACTERS)) * LINE_HEIGHT;
    return { height: Math.round(height), tag: outerTag(node), className: "" };
  }
}

/** The element a node's own rendering starts with, so a stand-in takes the same margins. */
function outerTag(node: ProseNode): string {
  const spec = node.type.spec.toDOM?.(node);
  const tag = Array.isArray(spec) && typeof spec[0] === "string" ? spec[0] : typeof spec === "string" ? spec : "div";
  // A table's box comes from its rows; a box of a table element without them keeps no height.
  return /^[a-z][a-z0-9]*$/.test(tag) && !/^(table|tbody|tr|td|th|li)$/.test(tag) ? tag : "div";
}

/** The box a block stands in as: its height, with nothing inside to lay out or edit. */
class StandIn implements NodeView {
  readonly dom: HTMLElement;

  constructor(private node: ProseNode, private readonly view: EditorView, private readonly heights: Heights) {
    const box = heights.box(node);
    this.dom = document.createElement(box.tag);
    this.dom.className = box.className ? `${box.className} writing-stand-in` : "writing-stand-in";
    this.dom.style.height = `${box.height}px`;
    this.dom.setAttribute("aria-hidden", "true");
  }

  update(node: ProseNode, decorations: readonly Decoration[]): boolean {
    if (!standsIn(this.view.state, decorations) || node.type !== this.node.type) return false;
    if (node !== this.node) {
      this.node = node;
      this.dom.style.height = `${this.heights.box(node).height}px`;
    }
    return true;
  }

  ignoreMutation(): boolean {
    return true;
  }
}

/** A block's own rendering, made as the editor would make it, for a view that can give way to a stand-in. */
function drawnView(node: ProseNode): NodeView | null {
  const toDOM = node.type.spec.toDOM;
  if (!toDOM) return null;
  const { dom, contentDOM } = DOMSerializer.renderSpec(document, toDOM(node));
  let current = node;
  return {
    dom,
    ...(contentDOM ? { contentDOM } : {}),
    update(next: ProseNode) {
      if (!next.sameMarkup(current)) return false;
      current = next;
      return true;
    },
  };
}

/**
 * The view `made` of `node` with an update that gives way when the block is to
 * stand in; otherwise it updates as it did (a view without an update of its
 * own keeps a node of the same markup, as the editor's views do).
 */
function yielding(made: NodeView, node: ProseNode, view: EditorView): NodeView {
  const own = made.update?.bind(made);
  let current = node;
  made.update = (next, decorations, inner) => {
    if (standsIn(view.state, decorations)) return false;
    const kept = own ? own(next, decorations, inner) : (made.contentDOM != null || next.isLeaf) && next.sameMarkup(current);
    if (kept) current = next;
    return kept;
  };
  return made;
}

const offsetsOf = new WeakMap<ProseNode, Set<number>>();

/**
 * Where the document's top-level blocks start. A block's view asks whether it
 * is one as it is made: resolving each position walked the document's children
 * from the first, so reading in a chapter of two thousand blocks took millions of steps.
 */
function topOffsets(doc: ProseNode): Set<number> {
  let offsets = offsetsOf.get(doc);
  if (!offsets) {
    offsets = new Set();
    doc.forEach((_child, offset) => offsets!.add(offset));
    offsetsOf.set(doc, offsets);
  }
  return offsets;
}

/** One view's stand-ins: the plug-in that decides which blocks stand in, and the node views that follow it. */
export class OffscreenBlocks {
  private readonly heights = new Heights();
  readonly plugin: Plugin<Offscreen>;

  constructor() {
    const heights = this.heights;
    this.plugin = new Plugin<Offscreen>({
      key: offscreenKey,
      state: {
        init: (_config, state) => initial(state),
        apply: (tr, previous, _old, state) => apply(tr, previous, state),
      },
      props: {
        decorations: (state) => offscreenKey.getState(state)?.set ?? null,
      },
      view: (built) => offscreenView(built, heights),
    });
  }

  /**
   * The node views of a view with every block kind able to stand in: a
   * top-level block of a long document without the drawn mark is drawn as its
   * box, and its view (the kind's own, or its plain rendering) gives way when
   * the mark comes or goes. Nested blocks, and blocks made while the
   * document is short, keep the views they had.
   */
  wrapNodeViews(nodeViews: Record<string, NodeViewConstructor>, schema: Schema): Record<string, NodeViewConstructor> {
    const out: Record<string, NodeViewConstructor> = { ...nodeViews };
    const heights = this.heights;
    for (const type of Object.values(schema.nodes)) {
      if (!type.isBlock || type === schema.topNodeType) continue;
      const own = nodeViews[type.name];
      out[type.name] = (node, view, getPos, decorations, inner) => {
        const pos = offscreenKey.getState(view.state)?.on ? getPos() : undefined;
        const top = pos !== undefined && topOffsets(view.state.doc).has(pos);
        if (!top) return own ? own(node, view, getPos, decorations, inner) : (null as unknown as NodeView);
        if (standsIn(view.state, decorations)) return new StandIn(node, view, heights);
        const made = own ? own(node, view, getPos, decorations, inner) : drawnView(node);
        return made ? yielding(made, node, view) : (null as unknown as NodeView);
      };
    }
    return out;
  }
}

/** Measures the page after a scroll, a resize or a large edit, and moves the drawn stretch when what is seen nears its edge. */
function offscreenView(built: EditorView, heights: Heights) {
  let view: EditorView | null = built;
  const found: { scroller?: HTMLElement | null } = {};

  const noteDrawn = (state: Offscreen) => {
    if (!view) return;
    const doc = view.state.doc;
    doc.forEach((child, offset) => {
      if (!meets(state.drawn, offset, child.nodeSize)) return;
      const element = view!.nodeDOM(offset);
      if (element instanceof HTMLElement) heights.note(child, element);
    });
  };

  const measure = () => {
    if (!view) return;
    const own = offscreenKey.getState(view.state);
    if (!own?.on) return;
    if (view.composing) {
      layout.schedule();
      return;
    }
    const seen = measureSeen(view, found);
    if (!seen) return;
    noteDrawn(own);
    const wide = own.drawn.to - own.drawn.from > 2 * (seen.drawn.to - seen.drawn.from);
    if (own.laidOut && contains(own.drawn, seen.needed) && !wide) return;
    // Blocks above the view that change from box to text (or back) can change height.
    dispatchKeepingPlace(view, view.state.tr.setMeta(offscreenKey, { drawn: seen.drawn } satisfies OffscreenMeta).setMeta("addToHistory", false), seen, found);
    // What was drawn anew is measured once it is laid out.
    layout.schedule();
  };

  const layout = watchLayout(built, measure);
  const schedule = layout.schedule;
  return {
    update(updated: EditorView, before: EditorState) {
      view = updated;
      const own = offscreenKey.getState(updated.state);
      const was = offscreenKey.getState(before);
      // A keystroke inside the drawn blocks moves nothing the margins do not cover; a change of
      // blocks (a paste, an undo, a new paragraph) or of the document's length can.
      if (own?.on && (!was?.on || updated.state.doc.childCount !== before.doc.childCount || Math.abs(updated.state.doc.content.size - before.doc.content.size) > LARGE_EDIT)) schedule();
    },
    destroy() {
      layout.stop();
      view = null;
    },
  };
}
