/**
 * A caret after a block that has no line of its own to end: a rule, a table,
 * an HTML block, a code block and a raw block fill the column, and so does,
 * at the very end of the document, any block that is not a line of text or
 * is a paragraph of nothing but pictures. A press beside such a block (or on
 * a rule's band) puts a gap cursor after it, drawn as a short line, where
 * Enter or typing starts a new paragraph; Backspace on a gap cursor first
 * selects what stands before it, so the next Backspace removes what the
 * writer can now see is selected.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, Plugin, Selection, TextSelection } from "@milkdown/kit/prose/state";
import { GapCursor, gapCursor } from "@milkdown/kit/prose/gapcursor";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";

const FILLS = new Set(["hr", "table", "html", "code_block", "raw_block"]);

/** Whether a top-level block has no end of line to click (`last`: it ends the document). */
export function fillsColumn(node: ProseNode, last: boolean): boolean {
  if (FILLS.has(node.type.name)) return true;
  if (!last) return false;
  if (!node.isTextblock) return true;
  if (node.type.name !== "paragraph" || node.childCount === 0) return false;
  let pictures = true;
  node.forEach((child) => {
    if (child.type.name !== "image") pictures = false;
  });
  return pictures;
}

/** The caret at the end of `doc`: a gap cursor after a last block that fills the column, else the ordinary caret at the end. */
export function documentEnd(doc: ProseNode): Selection {
  const last = doc.lastChild;
  if (last && fillsColumn(last, true)) return new GapCursor(doc.resolve(doc.content.size));
  return TextSelection.atEnd(doc);
}

// The top-level block whose lower edge is the nearest one above the pointer.
function blockAbove(view: EditorView, y: number): number {
  let best = -1;
  let bestBottom = -Infinity;
  view.state.doc.forEach((_node, pos, index) => {
    const dom = view.nodeDOM(pos);
    if (!(dom instanceof HTMLElement) || dom.classList.contains("ProseMirror-gapcursor")) return;
    const bottom = dom.getBoundingClientRect().bottom;
    if (bottom <= y && bottom > bestBottom) {
      bestBottom = bottom;
      best = index;
    }
  });
  return best;
}

function pressBesideBlock(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || event.shiftKey || !view.editable) return false;
  const target = event.target as HTMLElement | null;
  if (!target) return false;
  const doc = view.state.doc;
  let index = -1;
  const rule = target.closest?.("hr");
  if (rule && rule.parentElement === view.dom) {
    const pos = view.posAtDOM(rule, 0);
    index = doc.resolve(pos).index(0);
  } else if (target === view.dom) {
    index = blockAbove(view, event.clientY);
  }
  if (index < 0 || index >= doc.childCount) return false;
  const node = doc.child(index);
  if (!fillsColumn(node, index === doc.childCount - 1)) return false;
  let after = 0;
  for (let i = 0; i <= index; i++) after += doc.child(i).nodeSize;
  event.preventDefault();
  view.dispatch(view.state.tr.setSelection(new GapCursor(doc.resolve(after))));
  view.focus();
  return true;
}

/** The gap cursor, the press beside a block that fills the column, and Backspace on a gap cursor. */
export const blockEnd = [
  $prose(() => gapCursor()),
  $prose(
    () =>
      new Plugin({
        props: {
          handleDOMEvents: {
            mousedown: (view, event) => pressBesideBlock(view, event),
          },
          handleKeyDown(view, event) {
            if (event.key !== "Backspace" || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
            const selection = view.state.selection;
            if (!(selection instanceof GapCursor)) return false;
            const before = selection.$from.nodeBefore;
            if (!before || !NodeSelection.isSelectable(before)) return false;
            view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, selection.from - before.nodeSize)));
            return true;
          },
        },
      }),
  ),
].flat();
