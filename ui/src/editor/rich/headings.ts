/**
 * The headings of the writing view's document with their anchors, and going
 * to the heading an anchor names: what a "#heading" link, the link bar and
 * the link dialog ask of the writing view.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import { anchors } from "../../session/headings";
import { landOn } from "./navigation/jump";

/** A heading of the document: where it starts, its level, its text and its anchor. */
export interface HeadingPlace {
  position: number;
  level: number;
  text: string;
  anchor: string;
}

/** Every heading at any depth, in order, with the anchor the program's links name it by. */
export function headingsOf(doc: ProseNode): HeadingPlace[] {
  const found: Omit<HeadingPlace, "anchor">[] = [];
  doc.descendants((node, position) => {
    if (node.type.name !== "heading") return true;
    found.push({ position, level: node.attrs.level as number, text: node.textContent });
    return false;
  });
  const names = anchors(found.map((h) => h.text));
  return found.map((h, i) => ({ ...h, anchor: names[i]! }));
}

/**
 * Puts the caret at the start of the first heading with `anchor`, lands it
 * under the pane's top and flashes it; false when there is none, or while the
 * view is not on screen.
 */
export function revealAnchor(view: EditorView, anchor: string): boolean {
  const dom = view.dom as HTMLElement;
  if (!dom.isConnected || dom.getClientRects().length === 0) return false;
  const heading = headingsOf(view.state.doc).find((h) => h.anchor === anchor);
  if (!heading) return false;
  return landOn(view, heading.position, { flash: true });
}
