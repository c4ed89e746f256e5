/**
 * What the bars and menus read of the writing view's selection: the formats
 * in force there, the nodes around it, the innermost list and the link at
 * the caret. Pure reads of an editor state.
 */
import type { Mark, Node as ProseNode, ResolvedPos } from "@milkdown/kit/prose/model";
import { NodeSelection, type EditorState } from "@milkdown/kit/prose/state";

const LISTS = new Set(["bullet_list", "ordered_list"]);

/** The nodes around the selection, innermost last (the document itself left out). */
export function ancestors(state: EditorState): { node: ProseNode; depth: number; pos: number }[] {
  const { $from, to } = state.selection;
  const depth = $from.sharedDepth(to);
  const out: { node: ProseNode; depth: number; pos: number }[] = [];
  for (let d = 1; d <= depth; d++) out.push({ node: $from.node(d), depth: d, pos: $from.before(d) });
  return out;
}

/** The innermost list around the selection: the list node, where it starts and its depth; none outside lists. */
export function nearestList(state: EditorState): { node: ProseNode; pos: number; depth: number } | null {
  const around = ancestors(state);
  for (let i = around.length - 1; i >= 0; i--) {
    if (LISTS.has(around[i]!.node.type.name)) return around[i]!;
  }
  return null;
}

/** The marks at the caret: stored ones when there are any, else those at the selection's start. */
function caretMarks(state: EditorState): readonly Mark[] {
  return state.storedMarks ?? state.selection.$from.marks();
}

/**
 * The names the bars show as active: a node selected whole; the marks at the
 * caret, and for a selection every mark anywhere in it (part bold counts as
 * bold); the innermost list's type; every node around the selection except
 * lists; "task" in a task item; "h1" to "h6" in a heading.
 */
export function activeFormats(state: EditorState): Set<string> {
  const names = new Set<string>();
  const selection = state.selection;
  if (selection instanceof NodeSelection) names.add(selection.node.type.name);
  for (const mark of caretMarks(state)) names.add(mark.type.name);
  if (!selection.empty) {
    state.doc.nodesBetween(selection.from, selection.to, (node) => {
      for (const mark of node.marks) names.add(mark.type.name);
    });
  }
  const list = nearestList(state);
  if (list) names.add(list.node.type.name);
  let item: ProseNode | null = null;
  for (const { node } of ancestors(state)) {
    if (LISTS.has(node.type.name)) continue;
    names.add(node.type.name);
    if (node.type.name === "list_item") item = node;
    if (node.type.name === "heading") names.add(`h${node.attrs.level as number}`);
  }
  if (selection instanceof NodeSelection && selection.node.type.name === "heading") names.add(`h${selection.node.attrs.level as number}`);
  if (item && item.attrs.checked !== null && item.attrs.checked !== undefined) names.add("task");
  return names;
}

/** A link in the document: its range and its address as the Markdown has it. */
export interface SelectedLink {
  from: number;
  to: number;
  href: string;
}

function linkMark(marks: readonly Mark[]): Mark | undefined {
  return marks.find((mark) => mark.type.name === "link");
}

/**
 * The link at the selection: for a selection, its range with the link mark at
 * its start; for a caret, the text beside it carrying the mark (after, else
 * before) widened over every neighbour carrying the same mark. None without one.
 */
export function selectedLink(state: EditorState): SelectedLink | null {
  const { $from, from, to, empty } = state.selection;
  const mark = linkMark($from.marks()) ?? linkMark($from.nodeAfter?.marks ?? []);
  if (!mark) return null;
  const href = String(mark.attrs.href ?? "");
  if (!empty) return { from, to, href };
  return linkAround($from, mark);
}

/** The whole stretch of the parent around `$pos` whose nodes carry `mark`. */
export function linkAround($pos: ResolvedPos, mark: Mark): SelectedLink | null {
  const parent = $pos.parent;
  const index = $pos.index();
  let at: number;
  if ($pos.textOffset > 0) at = index;
  else if (index < parent.childCount && mark.isInSet(parent.child(index).marks)) at = index;
  else if (index > 0 && mark.isInSet(parent.child(index - 1).marks)) at = index - 1;
  else return null;
  if (!mark.isInSet(parent.child(at).marks)) return null;
  let first = at;
  let last = at;
  while (first > 0 && mark.isInSet(parent.child(first - 1).marks)) first--;
  while (last + 1 < parent.childCount && mark.isInSet(parent.child(last + 1).marks)) last++;
  let from = $pos.start();
  for (let i = 0; i < first; i++) from += parent.child(i).nodeSize;
  let to = from;
  for (let i = first; i <= last; i++) to += parent.child(i).nodeSize;
  return { from, to, href: String(mark.attrs.href ?? "") };
}
