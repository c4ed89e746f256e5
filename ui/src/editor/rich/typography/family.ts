/**
 * The machinery every typography decoration of the writing view shares: one
 * plug-in for the whole family holding the decorations of every member in
 * one set, and the inputs they were drawn with. Opening reads every prose
 * textblock once; after that a transaction redraws only the textblocks it
 * touched (and all of them when an input changed), a block whose decorations
 * come out as they were is left as it is, and nothing is redrawn while an
 * input method composes: the touched ranges wait, and one 150 ms timer asks
 * for a redraw once the composition is over. Decorations are never
 * serialized, so nothing drawn here reaches the file.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { AddMarkStep, AttrStep, RemoveMarkStep } from "@milkdown/kit/prose/transform";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";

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

/** What the family holds: the decorations of every member in one set, the inputs they were drawn with, what waits for a composition to end, and what is shown. */
export interface FamilyState {
  set: DecorationSet;
  /** Each member's inputs, in the members' order. */
  inputs: unknown[];
  pending: Range[];
  /** The set less what is revealed at the caret by the members that reveal; else the set itself. */
  shown: DecorationSet;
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

function drawAll(members: readonly AnyMember[], doc: ProseNode, inputs: readonly unknown[]): DecorationSet {
  const drawers = drawing(members, inputs);
  if (drawers.length === 0) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  doc.descendants((node, pos, parent) => {
    if (!node.isTextblock) return true;
    if (isProse(node)) blockDecorations(drawers, node, pos, parent, decorations);
    return false;
  });
  return decorationSet(doc, decorations);
}

/** The parts of the view's decoration set and decoration the fast build below reads and makes, which the view's typings leave out. */
interface SetParts {
  local: Decoration[];
  children: (number | DecorationSet)[];
}
interface DecorationParts {
  copy(from: number, to: number): Decoration;
  type: { valid(node: ProseNode, span: Decoration, cursor: { nodeAt(offset: number): ProseNode | null }): boolean };
}
const MadeSet = DecorationSet as unknown as new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

function partsKnown(): boolean {
  const set = DecorationSet.empty as unknown as Partial<SetParts>;
  const decoration = Decoration.inline(0, 1, {}) as unknown as Partial<DecorationParts>;
  return Array.isArray(set.local) && Array.isArray(set.children) && typeof decoration.copy === "function" && typeof decoration.type?.valid === "function";
}
const FAST_BUILD = partsKnown();

/**
 * The set `DecorationSet.create` makes of these decorations, built in one pass:
 * the view's own build hands every child of a node the whole list to pick its
 * decorations from, which for 2,000 paragraphs and 20,000 decorations is 40
 * million looks. Sorted by place first, each child's decorations are a run of
 * the list; the tree, the order of each level's own decorations and the
 * validity checks are the view's. Where the view's parts are not as expected,
 * the view builds the set itself.
 */
export function decorationSet(doc: ProseNode, decorations: Decoration[]): DecorationSet {
  if (!FAST_BUILD) return DecorationSet.create(doc, decorations);
  // A stable sort: decorations at the same place keep the order they were drawn in, as the view's build keeps it.
  return tree(decorations.slice().sort(byPlace), doc);
}

/** One node's subtree of decorations sorted by place, their places counted from the start of its content. */
function tree(spans: readonly Decoration[], node: ProseNode): DecorationSet {
  const local: Decoration[] = [];
  const children: (number | DecorationSet)[] = [];
  let i = 0;
  node.forEach((child, start) => {
    const end = start + child.nodeSize;
    // A decoration starting at or before a child's start lies inside no child from here on.
    while (i < spans.length && spans[i]!.from <= start) local.push(spans[i++]!);
    let inside: Decoration[] | null = null;
    while (i < spans.length && spans[i]!.from < end) {
      const span = spans[i++]!;
      if (!child.isLeaf && span.to < end) (inside ??= []).push((span as unknown as DecorationParts).copy(span.from - start - 1, span.to - start - 1));
      else local.push(span);
    }
    if (inside) {
      const sub = tree(inside, child);
      if (sub !== DecorationSet.empty) children.push(start, end, sub);
    }
  });
  while (i < spans.length) local.push(spans[i++]!);
  const cursor = new ChildCursor(node);
  const valid = local.filter((span) => (span as unknown as DecorationParts).type.valid(node, span, cursor));
  return valid.length > 0 || children.length > 0 ? new MadeSet(valid, children) : DecorationSet.empty;
}

/** The node at each offset of a node's content, asked in increasing order. */
class ChildCursor {
  private index = 0;
  private offset = 0;
  constructor(private readonly node: ProseNode) {}

  nodeAt(at: number): ProseNode | null {
    while (this.offset <= at && this.index < this.node.childCount) {
      const next = this.node.child(this.index);
      if (this.offset === at) return next;
      this.offset += next.nodeSize;
      this.index++;
    }
    return null;
  }
}

const byPlace = (a: Decoration, b: Decoration) => a.from - b.from || a.to - b.to;

/**
 * Whether a block's decorations drawn afresh are those it holds (each equal in
 * place, attributes and spec, in the same order): then the set keeps what it
 * has, and neither the set nor the view does any work for the block.
 */
function sameDecorations(held: readonly Decoration[], fresh: readonly Decoration[]): boolean {
  if (held.length !== fresh.length) return false;
  if (held.length === 0) return true;
  const a = [...held].sort(byPlace);
  const b = [...fresh].sort(byPlace);
  for (let i = 0; i < a.length; i++) if (!equalDecorations(a[i]!, b[i]!)) return false;
  return true;
}

/** The view's own comparison of two decorations (place, kind, attributes and spec), which its typings leave out; without it, never equal. */
function equalDecorations(a: Decoration, b: Decoration): boolean {
  const eq = (a as unknown as { eq?: (other: Decoration) => boolean }).eq;
  return typeof eq === "function" && eq.call(a, b);
}

function redraw(members: readonly AnyMember[], set: DecorationSet, doc: ProseNode, ranges: readonly Range[], inputs: readonly unknown[]): DecorationSet {
  const drawers = drawing(members, inputs);
  if (drawers.length === 0) return set;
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
    const held = set.find(pos, end).filter((d) => d.from >= pos && d.to <= end);
    const fresh: Decoration[] = [];
    if (isProse(node)) blockDecorations(drawers, node, pos, parent, fresh);
    if (sameDecorations(held, fresh)) continue;
    for (const d of held) gone.push(d);
    for (const d of fresh) added.push(d);
  }
  if (gone.length === 0 && added.length === 0) return set;
  return set.remove(gone).add(doc, added);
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
        const set = drawAll(members, state.doc, inputs);
        return { set, inputs, pending: [], shown: shownOf(set, state) };
      },
      apply: (tr, previous, old, state) => {
        const inputs = readInputs();
        if (!sameInputs(members, inputs, previous.inputs)) {
          // A changed input (a language, a setting, patterns that arrived) draws the whole document again.
          const set = drawAll(members, state.doc, inputs);
          return { set, inputs, pending: [], shown: shownOf(set, state) };
        }
        if (members.every((member, k) => !member.draws(inputs[k]))) return previous;
        const settle = settling(tr);
        const moved = revealing.length > 0 && selectionMoved(tr, old);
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
        set = redraw(members, set, state.doc, ranges, inputs);
        return { set, inputs, pending: [], shown: shownOf(set, state) };
      },
    },
    props: {
      decorations(state) {
        return typographyKey.getState(state)?.shown;
      },
    },
    view(built) {
      view = built;
      updateMembers(built);
      return {
        update(updated) {
          updateMembers(updated);
        },
        destroy() {
          if (timer !== undefined) clearTimeout(timer);
          timer = undefined;
          view = null;
          for (const member of members) member.destroy?.();
        },
      };
    },
  });
}
