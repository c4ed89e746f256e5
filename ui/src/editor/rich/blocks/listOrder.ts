/**
 * The numbers of ordered list items: each item of an ordered list is marked
 * ordered and labelled with its number counted from the list's start, and a
 * bullet list whose first item is an ordered one becomes an ordered list.
 * The document is checked after every edit that can move a list item; an
 * edit of text alone (typing, most of what a writer does) moves none, so it
 * is not walked for it, and the walk never enters a textblock.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { bulletListSchema, listItemSchema, orderedListSchema } from "@milkdown/kit/preset/commonmark";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import { editedTextblocks } from "../textEdits";

export const listOrderKey = new PluginKey("kavelu-list-order");

interface ListTypes {
  ordered: ProseNode["type"];
  bullet: ProseNode["type"];
  item: ProseNode["type"];
}

/** The item's attributes, ordered with its number, or null when they are right already. */
function labelled(attrs: Record<string, unknown>, index: number, start: number): Record<string, unknown> | null {
  const label = `${index + start}.`;
  if (attrs.label === label && attrs.listType === "ordered") return null;
  return { ...attrs, label, listType: "ordered" };
}

/** The transaction that puts every ordered list's numbers right, or null when they are. */
export function fixListOrder(state: EditorState, types: ListTypes): Transaction | null {
  let tr = state.tr;
  let changed = false;
  state.doc.descendants((node, pos, parent, index) => {
    if (node.isTextblock) return false;
    if (node.type === types.bullet) {
      const first = node.maybeChild(0);
      if (first?.type === types.item && first.attrs.listType === "ordered") {
        changed = true;
        tr = tr.setNodeMarkup(pos, types.ordered, { spread: true });
        node.forEach((child, offset, k) => {
          if (child.type !== types.item) return;
          const attrs = labelled(child.attrs, k, 1);
          if (attrs) tr = tr.setNodeMarkup(pos + 1 + offset, undefined, attrs);
        });
      }
    } else if (node.type === types.item && parent?.type === types.ordered) {
      const attrs = labelled(node.attrs, index, (parent.attrs.order as number | undefined) ?? 1);
      if (attrs) {
        tr = tr.setNodeMarkup(pos, undefined, attrs);
        changed = true;
      }
    }
    return true;
  });
  return changed ? tr.setMeta("addToHistory", false) : null;
}

/** The plug-in; it takes the place of the editor kit's own, which walks every node of the document after every keystroke. */
export const listOrder = $prose((ctx) => {
  const types = (): ListTypes => ({ ordered: orderedListSchema.type(ctx), bullet: bulletListSchema.type(ctx), item: listItemSchema.type(ctx) });
  // The last document whose numbers were checked (or put right): while every edit after it only
  // changed text, the numbers are still right.
  let checked: ProseNode | null = null;
  return new Plugin({
    key: listOrderKey,
    appendTransaction(transactions, _old, state) {
      let doc = checked;
      for (const tr of transactions) {
        if (doc !== tr.before || (tr.docChanged && editedTextblocks(tr) === null)) {
          doc = null;
          break;
        }
        doc = tr.doc;
      }
      if (doc !== null) {
        checked = state.doc;
        return null;
      }
      // As the kit does: the numbers follow what the writer did, not a change made for the view.
      if (!state.selection || transactions.some((tr) => tr.getMeta("addToHistory") === false || !tr.isGeneric)) return null;
      const fix = fixListOrder(state, types());
      checked = fix ? fix.doc : state.doc;
      return fix;
    },
  });
});
