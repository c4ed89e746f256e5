/**
 * Which block holds the caret: the top-level block gets `data-active-block`
 * and the formula or drawn block the caret is in gets `data-open`. The mark
 * exists whether or not focus mode is on; the stylesheet decides what it
 * means, so turning the setting on or off never touches the editor. A
 * decoration, never an attribute set by hand, because the editor redraws
 * nodes and would wipe it.
 */
import { NodeSelection, Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { GapCursor } from "@milkdown/kit/prose/gapcursor";
import { $prose } from "@milkdown/kit/utils";
import { opensInPlace } from "../rendered";

/** The marked block (−1 for none), the open node's start (−1 for none) and their decorations. */
export interface ActiveBlock {
  from: number;
  to: number;
  open: number;
  decorations: DecorationSet;
}

export const activeBlockKey = new PluginKey<ActiveBlock>("kavelu-active-block");

function openNode(state: EditorState): { pos: number; size: number } | null {
  const selection = state.selection;
  if (selection instanceof NodeSelection) return null;
  const $head = selection.$head;
  for (let d = $head.depth; d > 0; d--) {
    const node = $head.node(d);
    if (opensInPlace(node)) return { pos: $head.before(d), size: node.nodeSize };
  }
  return null;
}

// What each mark is, so a carried mark is known for the one it stands for.
const ACTIVE = { mark: "active" };
const OPEN = { mark: "open" };

function compute(state: EditorState, previous?: ActiveBlock, tr?: Transaction): ActiveBlock {
  const selection = state.selection;
  let from = -1;
  let to = -1;
  if (!(selection instanceof GapCursor)) {
    if (selection instanceof NodeSelection && selection.$from.depth === 0) {
      from = selection.from;
      to = selection.to;
    } else if (selection.$head.depth > 0) {
      from = selection.$head.before(1);
      to = selection.$head.after(1);
    }
  }
  const open = openNode(state);
  const decorations: Decoration[] = [];
  if (from >= 0) decorations.push(Decoration.node(from, to, { "data-active-block": "" }, ACTIVE));
  if (open) decorations.push(Decoration.node(open.pos, open.pos + open.size, { "data-open": "" }, OPEN));
  // Typing in the marked block moves the marks it had: they are carried, not built again over the whole document.
  if (previous && tr?.docChanged) {
    const carried = previous.decorations.map(tr.mapping, state.doc);
    const held = carried.find();
    if (held.length === decorations.length && decorations.every((d) => held.some((h) => h.spec === d.spec && h.from === d.from && h.to === d.to))) {
      return { from, to, open: open?.pos ?? -1, decorations: carried };
    }
  }
  return { from, to, open: open?.pos ?? -1, decorations: DecorationSet.create(state.doc, decorations) };
}

/** The plug-in; its state is kept as it was when only the caret moved inside the same block with the same open node. */
export const activeBlock = $prose(
  () =>
    new Plugin<ActiveBlock>({
      key: activeBlockKey,
      state: {
        init: (_config, state) => compute(state),
        apply(tr, previous, _old, state) {
          if (!tr.docChanged && !tr.selectionSet) return previous;
          const next = compute(state, previous, tr);
          if (!tr.docChanged && next.from === previous.from && next.to === previous.to && next.open === previous.open) return previous;
          return next;
        },
      },
      props: {
        decorations: (state) => activeBlockKey.getState(state)?.decorations,
      },
    }),
);
