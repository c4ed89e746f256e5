/**
 * The machinery every typography decoration of the writing view shares: one
 * plug-in per member holding the decorations of the whole document and the
 * inputs they were drawn with. Opening reads every prose textblock once;
 * after that a transaction redraws only the textblocks it touched (and all of
 * them when an input changed), and nothing is redrawn while an input method
 * composes: the touched ranges wait, and one 150 ms timer asks for a redraw
 * once the composition is over. Decorations are never serialized, so nothing
 * drawn here reaches the file.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, type EditorState, type PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { AddMarkStep, AttrStep, RemoveMarkStep } from "@milkdown/kit/prose/transform";
import { type Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";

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

/** What a member holds: its decorations, the inputs they were drawn with, what waits for a composition to end, and what is shown. */
export interface FamilyState<I> {
  set: DecorationSet;
  inputs: I;
  pending: Range[];
  /** The set less what is revealed at the caret, for the members that reveal; else the set itself. */
  shown: DecorationSet;
}

/** One member of the family. */
export interface Member<I> {
  key: PluginKey<FamilyState<I>>;
  /** The inputs, read on every transaction. */
  inputs(): I;
  same(a: I, b: I): boolean;
  /** Whether anything is drawn for these inputs. */
  draws(inputs: I): boolean;
  /** The decorations of one prose textblock at `pos` (its parent given for the members that care where it stands). */
  block(node: ProseNode, pos: number, inputs: I, parent: ProseNode | null): Decoration[];
  /** The set less what the selection reveals; a member that reveals nothing leaves this out. */
  reveal?(set: DecorationSet, state: EditorState): DecorationSet;
  /** Called when the view is built and after every update (a member loading data asks for it here). */
  update?(view: EditorView, inputs: I): void;
  /** The view is gone. */
  destroy?(): void;
}

function drawAll<I>(member: Member<I>, doc: ProseNode, inputs: I): DecorationSet {
  if (!member.draws(inputs)) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  doc.descendants((node, pos, parent) => {
    if (!node.isTextblock) return true;
    if (isProse(node)) for (const d of member.block(node, pos, inputs, parent)) decorations.push(d);
    return false;
  });
  return DecorationSet.create(doc, decorations);
}

function redraw<I>(member: Member<I>, set: DecorationSet, doc: ProseNode, ranges: readonly Range[], inputs: I): DecorationSet {
  const size = doc.content.size;
  const blocks = new Map<number, { node: ProseNode; parent: ProseNode | null }>();
  for (const range of ranges) {
    // One position either side, so a range at a block's edge still reaches the block.
    const from = Math.max(0, Math.min(range.from, range.to) - 1);
    const to = Math.min(size, Math.max(range.from, range.to) + 1);
    if (from > to) continue;
    doc.nodesBetween(from, to, (node, pos, parent) => {
      if (!node.isTextblock) return true;
      blocks.set(pos, { node, parent });
      return false;
    });
  }
  if (blocks.size === 0) return set;
  const gone: Decoration[] = [];
  const added: Decoration[] = [];
  for (const [pos, { node, parent }] of blocks) {
    const end = pos + node.nodeSize;
    // Only what lies within the block is its own: a neighbour's node decoration touches its edge.
    for (const d of set.find(pos, end)) if (d.from >= pos && d.to <= end) gone.push(d);
    if (isProse(node)) for (const d of member.block(node, pos, inputs, parent)) added.push(d);
  }
  return set.remove(gone).add(doc, added);
}

function selectionMoved(tr: Transaction, old: EditorState): boolean {
  return tr.selection.anchor !== old.selection.anchor || tr.selection.head !== old.selection.head;
}

/** The plug-in of a member. */
export function familyPlugin<I>(member: Member<I>): Plugin<FamilyState<I>> {
  let view: EditorView | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const shownOf = (set: DecorationSet, state: EditorState) => (member.reveal ? member.reveal(set, state) : set);

  const wait = () => {
    if (timer !== undefined) return;
    timer = setTimeout(function settle() {
      timer = undefined;
      if (!view || (view as unknown as { isDestroyed?: boolean }).isDestroyed) return;
      if (view.composing) {
        timer = setTimeout(settle, SETTLE_MS);
        return;
      }
      view.dispatch(view.state.tr.setMeta(member.key, SETTLE).setMeta("addToHistory", false));
    }, SETTLE_MS);
  };

  return new Plugin<FamilyState<I>>({
    key: member.key,
    state: {
      init: (_config, state) => {
        const inputs = member.inputs();
        const set = drawAll(member, state.doc, inputs);
        return { set, inputs, pending: [], shown: shownOf(set, state) };
      },
      apply: (tr, previous, old, state) => {
        const inputs = member.inputs();
        if (!member.same(inputs, previous.inputs)) {
          const set = drawAll(member, state.doc, inputs);
          return { set, inputs, pending: [], shown: shownOf(set, state) };
        }
        if (!member.draws(inputs)) return previous;
        const settle = tr.getMeta(member.key) === SETTLE;
        const moved = member.reveal !== undefined && selectionMoved(tr, old);
        if (!tr.docChanged && !settle) {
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
          // The text the input method is deciding is drawn by the system: what was shown moves along.
          return { set, inputs, pending: ranges, shown: tr.docChanged ? previous.shown.map(tr.mapping, tr.doc) : previous.shown };
        }
        set = redraw(member, set, state.doc, ranges, inputs);
        return { set, inputs, pending: [], shown: shownOf(set, state) };
      },
    },
    props: {
      decorations(state) {
        return member.key.getState(state)?.shown;
      },
    },
    view(built) {
      view = built;
      member.update?.(built, member.key.getState(built.state)!.inputs);
      return {
        update(updated) {
          member.update?.(updated, member.key.getState(updated.state)!.inputs);
        },
        destroy() {
          if (timer !== undefined) clearTimeout(timer);
          timer = undefined;
          view = null;
          member.destroy?.();
        },
      };
    },
  });
}
