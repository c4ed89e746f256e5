/**
 * The writing view's decoration sets built and changed directly, in the tree the
 * view's own build makes: from decorations sorted by place in one pass, with the
 * blocks between two top-level edges replaced and the others kept as they are,
 * and handed to the view in a form that answers a block outside the drawn stretch
 * at once. It reads parts of the view's sets that its typings leave out; where they
 * are not as expected, the view's own build is used.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";

/** The parts of the view's decoration set and decoration the fast build reads and makes, which the view's typings leave out. */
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
/** Whether the view's parts are as the fast build expects; where not, the view builds and changes its sets itself. */
export const FAST_BUILD = partsKnown();

/**
 * The set the view is handed: the view asks the set for each top-level
 * block's part, and the set's own answer looks its children over each time;
 * a drawn stretch is a few screens of a document that can hold thousands of
 * blocks, so a block outside the children's span (with no decoration at the
 * top) is answered at once. The tree is the same objects.
 */
class StretchSet extends MadeSet {
  // Where the first child starts and the last ends; -1 and -1 when the set has decorations of its own.
  private readonly first: number;
  private readonly end: number;
  constructor(local: Decoration[], children: (number | DecorationSet)[]) {
    super(local, children);
    const bare = local.length === 0 && children.length > 0;
    this.first = bare ? (children[0] as number) : -1;
    this.end = bare ? (children[children.length - 2] as number) : -1;
  }

  forChild(offset: number, node: ProseNode): DecorationSet {
    // Siblings never overlap: a child starting before the first ends before it.
    if (offset < this.first || offset >= this.end) return this.first < 0 ? setForChild.call(this, offset, node) : DecorationSet.empty;
    return setForChild.call(this, offset, node);
  }
}
const setForChild = (DecorationSet.prototype as unknown as { forChild(offset: number, node: ProseNode): DecorationSet }).forChild;

const forView = new WeakMap<DecorationSet, DecorationSet>();

/** The set as the view is handed it (see `StretchSet`), made once for each set. */
export function viewSet(set: DecorationSet): DecorationSet {
  if (!FAST_BUILD || set === DecorationSet.empty) return set;
  let made = forView.get(set);
  if (made === undefined) {
    const parts = set as unknown as SetParts;
    made = new StretchSet(parts.local, parts.children);
    forView.set(set, made);
  }
  return made;
}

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
  const { local, children } = treeParts(spans, node, 0, node.content.size);
  return local.length > 0 || children.length > 0 ? new MadeSet(local, children) : DecorationSet.empty;
}

/**
 * The parts of one node's subtree (its own decorations, validated, and its
 * children's sets) for decorations sorted by place that all lie within the
 * children from `lo` to `hi` of its content; the children outside are not read.
 */
function treeParts(spans: readonly Decoration[], node: ProseNode, lo: number, hi: number, from: Child = { index: 0, offset: 0 }): SetParts {
  const local: Decoration[] = [];
  const children: (number | DecorationSet)[] = [];
  let i = 0;
  for (let k = from.index, start = from.offset; k < node.childCount && start < hi && i < spans.length; k++) {
    const child = node.child(k);
    const end = start + child.nodeSize;
    if (start < lo) {
      start = end;
      continue;
    }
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
    start = end;
  }
  while (i < spans.length) local.push(spans[i++]!);
  const cursor = new ChildCursor(node);
  const valid = local.filter((span) => (span as unknown as DecorationParts).type.valid(node, span, cursor));
  return { local: valid, children };
}

/** A child of a node: its index and the offset it starts at in the node's content. */
export interface Child {
  index: number;
  offset: number;
}

/**
 * The set with what lies between the top-level block edges `from` and `to`
 * replaced by `decorations` (all of which lie there), in the tree the view's
 * own build makes: the other blocks keep their sets as they are, so neither
 * the set nor the view does work for them. The view's own `add` would visit
 * every block of the document for every edit.
 */
export function replaceTop(set: DecorationSet, doc: ProseNode, from: number, to: number, decorations: readonly Decoration[], first: Child): DecorationSet {
  const parts = set as unknown as SetParts;
  const fresh = treeParts(decorations.slice().sort(byPlace), doc, from, to, first);
  const local = parts.local.filter((d) => d.from < from || d.to > to);
  if (fresh.local.length > 0) local.push(...fresh.local);
  local.sort(byPlace);
  const children: (number | DecorationSet)[] = [];
  const old = parts.children;
  let k = 0;
  for (; k < old.length && (old[k] as number) < from; k += 3) children.push(old[k]!, old[k + 1]!, old[k + 2]!);
  while (k < old.length && (old[k] as number) < to) k += 3;
  for (const part of fresh.children) children.push(part);
  for (; k < old.length; k++) children.push(old[k]!);
  return local.length > 0 || children.length > 0 ? new MadeSet(local, children) : DecorationSet.empty;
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
export function sameDecorations(held: readonly Decoration[], fresh: readonly Decoration[]): boolean {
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
