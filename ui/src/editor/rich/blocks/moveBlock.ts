/**
 * Moving a block with the keyboard (Alt+Up and Alt+Down). The unit is the
 * top-level block holding the caret; inside a list, the list item with its
 * nested list, staying in its list; inside a table cell, the table's row; a
 * table moves whole only when it is selected whole; a selection over several
 * top-level blocks moves them together. The unit trades places with its
 * neighbour in one history step of its own; the selection moves with it. At
 * either end nothing moves, but the key is still taken.
 */
import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection, type Command, type EditorState, type Selection, type Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import { GapCursor } from "@milkdown/kit/prose/gapcursor";

/** A run of siblings inside `parent` (which starts its content at `start`), from child `first` to child `last`. */
interface Unit {
  parent: ProseNode;
  start: number;
  first: number;
  last: number;
  /** The earliest child the unit may trade with (the header row of a table is never displaced). */
  floor: number;
}

function offsetOf(parent: ProseNode, index: number): number {
  let at = 0;
  for (let i = 0; i < index; i++) at += parent.child(i).nodeSize;
  return at;
}

/** What Alt+Up or Alt+Down moves for this selection, or none (a gap cursor between blocks). */
export function movingUnit(state: EditorState): Unit | null {
  const selection = state.selection;
  const doc = state.doc;
  if (selection instanceof GapCursor) return null;
  if (selection instanceof NodeSelection && selection.$from.depth === 0) {
    const index = selection.$from.index(0);
    return { parent: doc, start: 0, first: index, last: index, floor: 0 };
  }
  const { $from, $to } = selection;
  if ($from.depth === 0 && $to.depth === 0 && selection.empty) return null;
  // A table row, for a caret in a cell.
  for (let d = $from.depth; d > 0; d--) {
    const node = $from.node(d);
    if (node.type.name === "table_row" || node.type.name === "table_header_row") {
      const table = $from.node(d - 1);
      if ($to.pos > $from.end(d - 1)) break;
      const index = $from.index(d - 1);
      const header = table.firstChild?.type.name === "table_header_row" ? 1 : 0;
      if (index < header) return { parent: table, start: $from.start(d - 1), first: index, last: index, floor: index };
      return { parent: table, start: $from.start(d - 1), first: index, last: index, floor: header };
    }
  }
  // A list item with its nested list, inside its own list, when the whole selection is in that item.
  for (let d = $from.depth; d > 0; d--) {
    if ($from.node(d).type.name !== "list_item") continue;
    if ($to.pos > $from.end(d)) continue;
    const index = $from.index(d - 1);
    return { parent: $from.node(d - 1), start: $from.start(d - 1), first: index, last: index, floor: 0 };
  }
  const first = $from.index(0);
  const last = Math.max(first, $to.depth === 0 ? $to.index(0) - 1 : $to.index(0));
  return { parent: doc, start: 0, first, last, floor: 0 };
}

function shifted(selection: Selection, tr: Transaction, delta: number): Selection {
  const doc = tr.doc;
  if (selection instanceof NodeSelection) return NodeSelection.create(doc, selection.from + delta);
  const clamp = (n: number) => Math.min(Math.max(n + delta, 0), doc.content.size);
  try {
    return TextSelection.create(doc, clamp(selection.anchor), clamp(selection.head));
  } catch {
    return TextSelection.near(doc.resolve(clamp(selection.head)));
  }
}

/** The move command for a direction: −1 up, 1 down. Always takes the key. */
export function moveBlock(direction: -1 | 1): Command {
  return (state, dispatch) => {
    const unit = movingUnit(state);
    if (!unit) return true;
    const { parent, start, first, last, floor } = unit;
    const neighbour = direction < 0 ? first - 1 : last + 1;
    if (neighbour < floor || neighbour >= parent.childCount) return true;
    // The document's last empty paragraph is where the next line is typed, not a block to trade with.
    if (parent === state.doc && neighbour === parent.childCount - 1 && isTrailingBlank(parent)) return true;
    if (!dispatch) return true;
    const moved: ProseNode[] = [];
    for (let i = first; i <= last; i++) moved.push(parent.child(i));
    const other = parent.child(neighbour);
    const from = start + offsetOf(parent, Math.min(first, neighbour));
    const to = start + offsetOf(parent, Math.max(last, neighbour) + 1);
    const content = direction < 0 ? [...moved, other] : [other, ...moved];
    const tr = closeHistory(state.tr);
    tr.replaceWith(from, to, Fragment.from(content));
    const delta = direction < 0 ? -other.nodeSize : other.nodeSize;
    tr.setSelection(shifted(state.selection, tr, delta));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

function isTrailingBlank(doc: ProseNode): boolean {
  const last = doc.lastChild;
  return !!last && last.type.name === "paragraph" && last.content.size === 0 && doc.childCount > 1;
}
