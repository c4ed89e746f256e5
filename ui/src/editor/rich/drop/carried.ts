/**
 * The folded look of a block being carried by its handle: one node
 * decoration over the block, with class `pm-dragging-source` and its size as
 * `data-drag-badge`, which the stylesheet folds to three lines. It never
 * reaches the document or the file.
 */
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";

/** The block a handle is carrying: where it starts and what its folded face says about its size. */
export interface Carried {
  pos: number;
  badge: string;
}

export const dragSourceKey = new PluginKey<DecorationSet>("kavelu-drag-source");

/** Class of the folded block. */
export const DRAGGING_SOURCE = "pm-dragging-source";

/**
 * Puts `carried` on the transaction: the block at its position is folded from
 * the redraw that transaction brings; nothing unfolds every block. Ride it on
 * the transaction that moves the block, so the block lands and opens out in
 * one redraw.
 */
export function markCarried(tr: Transaction, carried: Carried | null): Transaction {
  return tr.setMeta(dragSourceKey, carried ?? { pos: -1, badge: "" });
}

/** The plug-in that draws the carried block folded. */
export const dragSource = $prose(
  () =>
    new Plugin<DecorationSet>({
      key: dragSourceKey,
      state: {
        init: () => DecorationSet.empty,
        apply(tr, set) {
          const meta = tr.getMeta(dragSourceKey) as Carried | undefined;
          if (meta === undefined) return set.map(tr.mapping, tr.doc);
          const node = meta.pos >= 0 && meta.pos < tr.doc.content.size ? tr.doc.nodeAt(meta.pos) : null;
          if (!node) return DecorationSet.empty;
          return DecorationSet.create(tr.doc, [
            Decoration.node(meta.pos, meta.pos + node.nodeSize, { class: DRAGGING_SOURCE, "data-drag-badge": meta.badge }),
          ]);
        },
      },
      props: {
        decorations: (state) => dragSourceKey.getState(state),
      },
    }),
);
