/**
 * Switching lists: the bullet and numbered buttons wrap the selection in a
 * list, lift an item out of a list of the same kind, and turn a list of the
 * other kind into this one in place.
 */
import { liftListItem, wrapInList } from "@milkdown/kit/prose/schema-list";
import type { Command } from "@milkdown/kit/prose/state";
import { nearestList } from "./formats";

export type ListKind = "bullet_list" | "ordered_list";

/**
 * The list button's command. Outside any list: wrap the selection in a list
 * of that kind. In a list of the same kind: lift the item out. In a list of
 * the other kind: change that list's type in place, in one step, keeping its
 * spacing; an ordered list starts at 1, and every item's kind and label
 * follow ("1.", "2.", …, or "•"). An existing item is never wrapped in
 * another list.
 */
export function toggleList(kind: ListKind): Command {
  return (state, dispatch) => {
    const schema = state.schema;
    const type = schema.nodes[kind]!;
    const item = schema.nodes.list_item!;
    const list = nearestList(state);
    if (!list) return wrapInList(type)(state, dispatch);
    if (list.node.type === type) return liftListItem(item)(state, dispatch);
    if (!dispatch) return true;
    const attrs = kind === "ordered_list" ? { order: 1, spread: list.node.attrs.spread } : { spread: list.node.attrs.spread };
    const tr = state.tr.setNodeMarkup(list.pos, type, attrs);
    let index = 0;
    list.node.forEach((child, offset) => {
      if (child.type !== item) return;
      const label = kind === "ordered_list" ? `${++index}.` : "•";
      const listType = kind === "ordered_list" ? "ordered" : "bullet";
      tr.setNodeMarkup(list.pos + 1 + offset, undefined, { ...child.attrs, listType, label });
    });
    dispatch(tr.scrollIntoView());
    return true;
  };
}
