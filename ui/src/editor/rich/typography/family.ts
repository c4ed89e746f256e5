/**
 * The machinery every typography decoration of the writing view shares: one
 * plug-in for the whole family holding the decorations of every member in
 * one set, and the inputs they were drawn with. Only the stretch of the
 * document near what the page shows is drawn (see `stretch.ts`): opening reads
 * the prose textblocks of that stretch once; a scroll that brings other blocks
 * near draws them and lets go of the far ones; a transaction redraws only the
 * textblocks it touched within the stretch (and the whole stretch when an input
 * changed), a block whose decorations come out as they were is left as it is,
 * and nothing is redrawn while an input method composes: the touched ranges
 * wait, and one 150 ms timer asks for a redraw once the composition is over.
 * Decorations are never serialized, so nothing drawn here reaches the file.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { AddMarkStep, AttrStep, RemoveMarkStep } from "@milkdown/kit/prose/transform";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { decorationSet, FAST_BUILD, replaceTop, sameDecorations, viewSet, type Child } from "./decorationTree";
import { CARET_REACH, aroundCaret, contains, dispatchKeepingPlace, measureSeen, meets, sameStretch, snap, watchLayout, type Stretch } from "./stretch";

/** How long a member waits before it looks again whether a composition ended. */
export const SETTLE_MS = 150;
/** The meta value that asks a member to draw what it held back. */
export const SETTLE = "settle";

/** One character standing for an inline node the rules must not read (code, formulas, pictures). */
export const OBJECT = "\ufffc";

/** The textblocks no member decorates: code and the blocks carried as raw text. */
const CODE_LIKE = new Set(["code_block", "raw_block"]);

/** Whether a textblock is prose: not code, not a raw block. */
export function isProse(node: ProseNode): boolean {
  return node.isTextblock && !CODE_LIKE.has(node.type.name);
}

/** How a member reads a block's inline content. */
export interface ReadOptions {
  /** Line breaks as line feeds (else as U+FFFC). */
  lines?: boolean;
  /** Linked text as U+FFFC. */
  hideLinks?: boolean;
}

/**
 * A textblock's text as the typography rules read it: one UTF-16 unit for
 * every position inside the block, so an offset plus the block's start plus
 * one is a document position. Text outside code stands as itself; code, and
 * every inline node but a line break, as U+FFFC.
 */
export function readBlock(block: ProseNode, options: ReadOptions = {}): string {
  const parts: string[] = [];
  block.forEach((child) => {
    if (child.isText) {
      const hidden = child.marks.some((mark) => mark.type.name === "inlineCode" || (options.hideLinks && mark.type.name === "link"));
      parts.push(hidden ? OBJECT.repeat(child.nodeSize) : child.text!);
    } else if (child.type.name === "hardbreak" && options.lines) {
      parts.push("\n".repeat(child.nodeSize));
    } else {
      parts.push(OBJECT.repeat(child.nodeSize));
    }
  });
  return parts.join("");
}

/**
 * A member's inputs made once for each run of equal keys (compared with ===):
 * a transaction that changes no setting reads no language rules.
 */
export function remembered<K extends readonly unknown[], V>(make: (...keys: K) => V): (...keys: K) => V {
  let last: K | null = null;
  let value!: V;
  return (...keys: K) => {
    if (last !== null && keys.every((key, i) => key === last![i])) return value;
    last = keys;
    value = make(...keys);
    return value;
  };
}

/** A range of the new document. */
export interface Range {
  from: number;
  to: number;
}

/**
 * The ranges of the new document a transaction touched: every range a step's
 * map replaced, mapped through the steps after it, and the range of a step that
 * adds or removes a mark or changes an attribute (which moves nothing, yet
 * changes what is drawn: a word turned into code loses its air).
 */
export function touched(tr: Transaction): Range[] {
  const ranges: Range[] = [];
  tr.steps.forEach((step, i) => {
    const after = tr.mapping.slice(i + 1);
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      ranges.push({ from: after.map(newStart, -1), to: after.map(newEnd, 1) });
    });
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) {
      ranges.push({ from: tr.mapping.slice(i).map(step.from, -1), to: tr.mapping.slice(i).map(step.to, 1) });
    } else if (step instanceof AttrStep) {
      const at = tr.mapping.slice(i).map(step.pos, 1);
      ranges.push({ from: at, to: at + 1 });
    }
  });
  return ranges;
}

/** What the family holds: the decorations of every member in one set, the inputs they were drawn with, what waits for a composition to end, and what is shown. */
export interface FamilyState {
  set: DecorationSet;
  /** Each member's inputs, in the members' order. */
  inputs: unknown[];
  pending: Range[];
  /** The set less what is revealed at the caret by the members that reveal; else the set itself. */
  shown: DecorationSet;
  /** The stretch of the document drawn: every prose textblock with a position in it, and none other. */
  stretch: Stretch;
}

/** How many positions an edit adds or removes before the page is measured again after it. */
const LARGE_EDIT = 500;

/** The meta a transaction carries to move the drawn stretch. */
interface StretchMeta {
  stretch: Stretch;
}

function askedStretch(tr: Transaction): Stretch | null {
  const meta = tr.getMeta(typographyKey) as StretchMeta | string | undefined;
  return meta !== null && typeof meta === "object" && "stretch" in meta ? meta.stretch : null;
}

/** One member of the family. */
export interface Member<I> {
  /** The member's name: a transaction whose meta under this key is `SETTLE` asks the family to draw what it held back. */
  key: PluginKey;
  /** The inputs, read on every transaction. */
  inputs(): I;
  same(a: I, b: I): boolean;
  /** Whether anything is drawn for these inputs. */
  draws(inputs: I): boolean;
  /** The decorations of one prose textblock at `pos` (its parent given for the members that care where it stands). */
  block(node: ProseNode, pos: number, inputs: I, parent: ProseNode | null): Decoration[];
  /** The set less what the selection reveals of this member's own decorations; a member that reveals nothing leaves this out. */
  reveal?(set: DecorationSet, state: EditorState): DecorationSet;
  /** Called when the view is built and after every update (a member loading data asks for it here). */
  update?(view: EditorView, inputs: I): void;
  /** The view is gone. */
  destroy?(): void;
}

// The family holds members of every input type; each is only ever handed its own inputs.
export type AnyMember = Member<any>;

/** The family's own key; its state holds every member's decorations. */
export const typographyKey = new PluginKey<FamilyState>("kavelu-typography");

/** The members that draw for these inputs, with their inputs. */
function drawing(members: readonly AnyMember[], inputs: readonly unknown[]): [AnyMember, unknown][] {
  const out: [AnyMember, unknown][] = [];
  members.forEach((member, k) => {
    if (member.draws(inputs[k])) out.push([member, inputs[k]]);
  });
  return out;
}

/** One prose textblock's decorations, member by member in the members' order. */
function blockDecorations(drawers: readonly [AnyMember, unknown][], node: ProseNode, pos: number, parent: ProseNode | null, into: Decoration[]): void {
  for (const [member, inputs] of drawers) for (const d of member.block(node, pos, inputs, parent)) into.push(d);
}

function drawAll(members: readonly AnyMember[], doc: ProseNode, inputs: readonly unknown[], stretch: Stretch): DecorationSet {
  const drawers = drawing(members, inputs);
  if (drawers.length === 0) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  doc.nodesBetween(stretch.from, stretch.to, (node, pos, parent) => {
    if (!node.isTextblock) return true;
    if (isProse(node)) blockDecorations(drawers, node, pos, parent, decorations);
    return false;
  });
  return decorationSet(doc, decorations);
}

/**
 * The set moved from one drawn stretch to another (`next` snapped to top-level
 * blocks): what lies inside `next` is kept, the blocks `old` did not reach are
 * drawn, and the set is built afresh in one pass, which costs what the stretch
 * holds rather than what the document does.
 */
function moveStretch(members: readonly AnyMember[], set: DecorationSet, doc: ProseNode, inputs: readonly unknown[], old: Stretch, next: Stretch): DecorationSet {
  const drawers = drawing(members, inputs);
  if (drawers.length === 0) return DecorationSet.empty;
  const kept = set.find(next.from, next.to).filter((d) => d.from >= next.from && d.to <= next.to);
  doc.nodesBetween(next.from, next.to, (node, pos, parent) => {
    if (!node.isTextblock) return !(pos >= old.from && pos + node.nodeSize <= old.to);
    if (isProse(node) && !meets(old, pos, node.nodeSize)) blockDecorations(drawers, node, pos, parent, kept);
    return false;
  });
  return decorationSet(doc, kept);
}

function redraw(members: readonly AnyMember[], set: DecorationSet, doc: ProseNode, ranges: readonly Range[], inputs: readonly unknown[], stretch: Stretch): DecorationSet {
  const drawers = drawing(members, inputs);
  if (drawers.length === 0) return set;
  const size = doc.content.size;
  // Each block with the top-level block it stands in (its place and index).
  const blocks = new Map<number, { node: ProseNode; parent: ProseNode | null; top: Range & Child }>();
  for (const range of ranges) {
    // One position either side, so a range at a block's edge still reaches the block.
    const from = Math.max(0, Math.min(range.from, range.to) - 1);
    const to = Math.min(size, Math.max(range.from, range.to) + 1);
    if (from > to) continue;
    // Typing: both ends inside one textblock, found without walking the document.
    const start = doc.resolve(from);
    if (start.depth > 0 && start.parent.isTextblock && to <= start.end()) {
      const depth = start.depth;
      const top = { from: start.before(1), to: start.after(1), index: start.index(0), offset: start.before(1) };
      blocks.set(start.before(depth), { node: start.parent, parent: start.node(depth - 1), top });
      continue;
    }
    let top: Range & Child = { from: 0, to: size, index: 0, offset: 0 };
    doc.nodesBetween(from, to, (node, pos, parent, index) => {
      if (parent === doc) top = { from: pos, to: pos + node.nodeSize, index, offset: pos };
      blocks.set(pos, { node, parent, top });
      return false;
    });
  }
  if (blocks.size === 0) return set;
  const gone: Decoration[] = [];
  const added: Decoration[] = [];
  // The changed blocks, and the top-level blocks they stand in.
  const changed: Range[] = [];
  let lo = size;
  let hi = 0;
  let first: Child = { index: 0, offset: 0 };
  for (const [pos, { node, parent, top }] of blocks) {
    const end = pos + node.nodeSize;
    // Only what lies within the block is its own: a neighbour's node decoration touches its edge.
    const held = set.find(pos, end).filter((d) => d.from >= pos && d.to <= end);
    const fresh: Decoration[] = [];
    // A block outside the drawn stretch holds nothing: it is drawn when the stretch reaches it.
    if (isProse(node) && meets(stretch, pos, node.nodeSize)) blockDecorations(drawers, node, pos, parent, fresh);
    if (sameDecorations(held, fresh)) continue;
    for (const d of held) gone.push(d);
    for (const d of fresh) added.push(d);
    changed.push({ from: pos, to: end });
    if (top.from < lo) {
      lo = top.from;
      first = top;
    }
    hi = Math.max(hi, top.to);
  }
  if (gone.length === 0 && added.length === 0) return set;
  if (!FAST_BUILD) return set.remove(gone).add(doc, added);
  // What the top-level blocks around the changed ones hold besides them stays; the changed ones are drawn anew.
  const kept = set.find(lo, hi).filter((d) => d.from >= lo && d.to <= hi && !changed.some((c) => d.from >= c.from && d.to <= c.to));
  return replaceTop(set, doc, lo, hi, kept.concat(added), first);
}

function overlap(a: Stretch, b: Stretch): Stretch {
  const from = Math.max(a.from, b.from);
  return { from, to: Math.max(from, Math.min(a.to, b.to)) };
}

/** Whether an edit grew the stretch by far more than it held: an insertion at its edge took it in whole. */
function widened(before: Stretch, after: Stretch): boolean {
  return after.to - after.from > 2 * (before.to - before.from) + CARET_REACH;
}

function selectionMoved(tr: Transaction, old: EditorState): boolean {
  return tr.selection.anchor !== old.selection.anchor || tr.selection.head !== old.selection.head;
}

function sameInputs(members: readonly AnyMember[], a: readonly unknown[], b: readonly unknown[]): boolean {
  return members.every((member, k) => member.same(a[k], b[k]));
}

/**
 * The plug-in of the whole family: one set for every member, so a keystroke
 * maps one set and the view compares one set per block, however many members draw.
 */
export function typographyFamily(members: readonly AnyMember[]): Plugin<FamilyState> {
  let view: EditorView | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Whether the last measure of the page found a layout: while it has not, the caret leads the stretch.
  let laidOut = false;
  const revealing = members.filter((member) => member.reveal !== undefined);
  const shownOf = (set: DecorationSet, state: EditorState) => {
    let shown = set;
    for (const member of revealing) shown = member.reveal!(shown, state);
    return shown;
  };
  const readInputs = () => members.map((member) => member.inputs());
  const settling = (tr: Transaction) => tr.getMeta(typographyKey) === SETTLE || members.some((member) => tr.getMeta(member.key) === SETTLE);

  const wait = () => {
    if (timer !== undefined) return;
    timer = setTimeout(function settle() {
      timer = undefined;
      if (!view || (view as unknown as { isDestroyed?: boolean }).isDestroyed) return;
      if (view.composing) {
        timer = setTimeout(settle, SETTLE_MS);
        return;
      }
      view.dispatch(view.state.tr.setMeta(typographyKey, SETTLE).setMeta("addToHistory", false));
    }, SETTLE_MS);
  };

  const updateMembers = (updated: EditorView) => {
    const inputs = typographyKey.getState(updated.state)!.inputs;
    members.forEach((member, k) => member.update?.(updated, inputs[k]));
  };

  return new Plugin<FamilyState>({
    key: typographyKey,
    state: {
      init: (_config, state) => {
        const inputs = readInputs();
        const stretch = aroundCaret(state.doc, state.selection.head);
        const set = drawAll(members, state.doc, inputs, stretch);
        return { set, inputs, pending: [], shown: shownOf(set, state), stretch };
      },
      apply: (tr, previous, old, state) => {
        const inputs = readInputs();
        // The drawn stretch, carried through the edit; then where it should be: where the page
        // asked for it, or (without a layout to ask) around a caret that moved out of it.
        let mapped = previous.stretch;
        // An edit across an end of the stretch can leave it inside a block: it is grown to the block's edges.
        let torn = false;
        if (tr.docChanged) {
          const start = tr.mapping.mapResult(previous.stretch.from, -1);
          const end = tr.mapping.mapResult(previous.stretch.to, 1);
          mapped = { from: start.pos, to: end.pos };
          torn = start.deletedAcross || start.deletedBefore || start.deletedAfter || end.deletedAcross || end.deletedBefore || end.deletedAfter;
        }
        const asked = askedStretch(tr);
        const head = state.selection.head;
        let wanted = mapped;
        if (asked) wanted = snap(state.doc, asked);
        else if (!laidOut && (tr.scrolledIntoView || tr.selection.head !== old.selection.head) && !contains(mapped, { from: head, to: head })) wanted = aroundCaret(state.doc, head);
        else if (tr.docChanged && mapped.to - mapped.from > 4 * CARET_REACH && (!laidOut || widened(previous.stretch, mapped))) {
          // A stretch a long insertion (the document read in, a paste) widened goes back to the caret's,
          // until the page is measured again: else the whole insertion would be drawn in one turn.
          const near = aroundCaret(state.doc, head);
          wanted = near.to - near.from < (mapped.to - mapped.from) / 2 ? near : snap(state.doc, mapped);
        } else if (torn) wanted = snap(state.doc, mapped);
        if (!sameInputs(members, inputs, previous.inputs)) {
          // A changed input (a language, a setting, patterns that arrived) draws the whole stretch again.
          const set = drawAll(members, state.doc, inputs, wanted);
          return { set, inputs, pending: [], shown: shownOf(set, state), stretch: wanted };
        }
        if (members.every((member, k) => !member.draws(inputs[k]))) return sameStretch(wanted, previous.stretch) ? previous : { ...previous, stretch: wanted };
        const settle = settling(tr);
        const moved = revealing.length > 0 && selectionMoved(tr, old);
        const shifted = !sameStretch(wanted, mapped);
        if (!tr.docChanged && !settle && !shifted) {
          if (!moved) return previous;
          return { ...previous, shown: shownOf(previous.set, state) };
        }
        let set = previous.set;
        let ranges = previous.pending;
        if (tr.docChanged) {
          set = set.map(tr.mapping, tr.doc);
          ranges = [
            ...ranges.map((r) => ({ from: tr.mapping.map(r.from, -1), to: tr.mapping.map(r.to, 1) })),
            ...touched(tr),
          ];
        }
        if (view?.composing && !settle) {
          if (ranges.length > 0) wait();
          // The text the input method is deciding is drawn by the system: what was shown moves along,
          // and so does the stretch (the page is measured again once the composition is over).
          return { set, inputs, pending: ranges, shown: tr.docChanged ? previous.shown.map(tr.mapping, tr.doc) : previous.shown, stretch: mapped };
        }
        // Touched blocks the stretch lets go of are not drawn only to be dropped.
        set = redraw(members, set, state.doc, ranges, inputs, shifted ? overlap(mapped, wanted) : mapped);
        if (shifted) set = moveStretch(members, set, state.doc, inputs, mapped, wanted);
        return { set, inputs, pending: [], shown: shownOf(set, state), stretch: wanted };
      },
    },
    props: {
      decorations(state) {
        const shown = typographyKey.getState(state)?.shown;
        return shown && viewSet(shown);
      },
    },
    view(built) {
      view = built;
      updateMembers(built);
      const found: { scroller?: HTMLElement | null } = {};
      // Once a frame, after a scroll, a resize or an edit: where the page is, and whether the stretch still covers it.
      const measure = () => {
        if (!view) return;
        if (view.composing) {
          // Nothing is redrawn while an input method composes: the page is measured once it is done.
          layout.later(SETTLE_MS);
          return;
        }
        const seen = measureSeen(view, found);
        laidOut = seen !== null;
        if (!seen) return;
        const held = typographyKey.getState(view.state)!.stretch;
        // A stretch far wider than the page needs (a long paste, or one drawn before there was a layout) is let go of too.
        const wide = held.to - held.from > 2 * (seen.drawn.to - seen.drawn.from);
        if (contains(held, seen.needed) && !wide) return;
        const meta: StretchMeta = { stretch: seen.drawn };
        // Blocks drawn anew above the view can change height (soft hyphens, spacing).
        dispatchKeepingPlace(view, view.state.tr.setMeta(typographyKey, meta).setMeta("addToHistory", false), seen, found);
      };
      const layout = watchLayout(built, measure);
      const schedule = layout.schedule;
      return {
        update(updated, before) {
          updateMembers(updated);
          // A keystroke moves nothing the margins do not cover (a line more or less resizes the view,
          // which is watched); an edit of many positions (a paste, an undo of one) can.
          if (Math.abs(updated.state.doc.content.size - before.doc.content.size) > LARGE_EDIT) schedule();
        },
        destroy() {
          if (timer !== undefined) clearTimeout(timer);
          timer = undefined;
          layout.stop();
          view = null;
          for (const member of members) member.destroy?.();
        },
      };
    },
  });
}
