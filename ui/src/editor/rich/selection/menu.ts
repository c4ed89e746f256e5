/**
 * Where a right click puts the selection before the text's menu reads it,
 * what the menu was opened over, and the new paragraph it may offer at a gap
 * between blocks. The state is read before anything else touches it: the
 * browser selects the word under the pointer just before the event arrives,
 * and reading the page first would take that word for the writer's. Nothing
 * here ever makes a selection larger.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection, type Selection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { drawnOver } from "../../menus";
import { caretNear } from "./margin";

/** What the menu was opened over. */
export interface MenuTarget {
  kind: "text" | "code" | "blank";
  link: boolean;
  table: boolean;
  quote: boolean;
  image: boolean;
}

/** Where a right click put the selection: what it was over, and the top-level gap for a new paragraph. */
export interface MenuPlace {
  target: MenuTarget;
  gap: number;
}

function onSelection(view: EditorView, selection: Selection, x: number, y: number): boolean {
  if (selection.empty) return false;
  if (selection instanceof CellSelection) {
    const found = view.posAtCoords({ left: x, top: y });
    if (!found) return false;
    let inside = false;
    selection.forEachCell((cell, pos) => {
      if (found.pos > pos && found.pos < pos + cell.nodeSize) inside = true;
    });
    return inside;
  }
  try {
    return drawnOver(view.domAtPos(selection.from), view.domAtPos(selection.to), x, y);
  } catch {
    return false;
  }
}

function linkRange(state: EditorView["state"], pos: number): { from: number; to: number } | null {
  const $pos = state.doc.resolve(pos);
  const link = state.schema.marks.link;
  if (!link || !$pos.parent.isTextblock) return null;
  const start = $pos.start();
  let found: { from: number; to: number } | null = null;
  let run: { from: number; to: number } | null = null;
  $pos.parent.forEach((child, offset) => {
    const has = child.marks.some((mark) => mark.type === link);
    const from = start + offset;
    const to = from + child.nodeSize;
    if (has) run = run ? { from: run.from, to } : { from, to };
    else run = null;
    if (run && run.from <= pos && pos <= run.to) found = { ...run };
  });
  return found;
}

function inCode(selection: Selection): boolean {
  const name = selection.$head.parent.type.name;
  return name === "code_block" || name === "raw_block";
}

function hasAncestor(selection: Selection, names: readonly string[]): boolean {
  const $head = selection.$head;
  for (let d = $head.depth; d > 0; d--) if (names.includes($head.node(d).type.name)) return true;
  return false;
}

/** Puts the selection where a right click means it, and says what the menu was opened over. */
export function placeForMenu(view: EditorView, event: MouseEvent): MenuPlace {
  const state = view.state;
  const x = event.clientX;
  const y = event.clientY;
  const dom = view.dom as HTMLElement;
  const target = event.target as HTMLElement | null;
  const onIt = onSelection(view, state.selection, x, y);
  const found = view.posAtCoords({ left: x, top: y });
  const overText = onIt || (!!target && target !== dom && dom.contains(target) && found !== null);
  let image = false;
  let gap = state.doc.content.size;
  if (overText) {
    const picture = target?.closest(".inline-image");
    if (picture && dom.contains(picture)) {
      const pos = view.posAtDOM(picture, 0);
      const node = state.doc.nodeAt(pos);
      if (node && NodeSelection.isSelectable(node)) {
        view.dispatch(state.tr.setSelection(NodeSelection.create(state.doc, pos)));
        image = true;
      }
    } else if (!onIt && found) {
      // A caret, never a word (a word once let "Paste" replace a paragraph break).
      let pos = found.pos;
      const link = linkRange(state, pos);
      if (link && (pos <= link.from || pos >= link.to) && isOnLink(target)) pos = link.from;
      view.dispatch(state.tr.setSelection(TextSelection.near(state.doc.resolve(pos))));
    }
  } else {
    gap = caretNear(view, x, y);
  }
  // Focusing writes the selection into the page, taking the browser's word back out.
  view.focus();
  const selection = view.state.selection;
  const code = overText && inCode(selection);
  const kind: MenuTarget["kind"] = !overText ? "blank" : code ? "code" : "text";
  return {
    target: {
      kind,
      link: overText && !code && isInLink(view.state, selection),
      table: overText && !code && (selection instanceof CellSelection || hasAncestor(selection, ["table"])),
      quote: overText && !code && hasAncestor(selection, ["blockquote"]),
      image,
    },
    gap,
  };
}

function isOnLink(target: HTMLElement | null): boolean {
  return !!target?.closest("a");
}

function isInLink(state: EditorView["state"], selection: Selection): boolean {
  const link = state.schema.marks.link;
  if (!link) return false;
  if (selection.empty) return link.isInSet(selection.$head.marks()) !== undefined || link.isInSet(selection.$head.nodeAfter?.marks ?? []) !== undefined;
  return state.doc.rangeHasMark(selection.from, selection.to, link);
}

/** The menu's new paragraph: an empty paragraph at the gap (at the end when the document moved on meanwhile), the caret in it. */
export function insertParagraph(view: EditorView, opened: ProseNode, gap: number): void {
  const state = view.state;
  const paragraph = state.schema.nodes.paragraph;
  if (!paragraph) return;
  const at = state.doc === opened ? Math.max(0, Math.min(gap, state.doc.content.size)) : state.doc.content.size;
  const tr = state.tr.insert(at, paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, at + 1));
  view.dispatch(tr.scrollIntoView());
  view.focus();
}
