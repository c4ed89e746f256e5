/**
 * Where jumps inside the writing view land: a footnote's definition, the
 * reference it is cited from, a heading a drawn table of contents links to.
 * The caret goes to the place and its line comes to rest `LANDING` pixels
 * under the top of the pane, as every jump of the source view does.
 */
import { Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { LANDING } from "../landing";
import { headingsOf } from "./headings";
import { landOn } from "./navigation/jump";

/** The scrolling element around the editor, or null. */
function scroller(view: EditorView): HTMLElement | null {
  let element = (view.dom as HTMLElement).parentElement;
  while (element) {
    const overflow = getComputedStyle(element).overflowY;
    if (overflow === "auto" || overflow === "scroll") return element;
    element = element.parentElement;
  }
  return null;
}

/** Puts the caret at `pos` (clamped, at the nearest text position) and lands its line `LANDING` under the pane's top. */
export function landInWriting(view: EditorView, pos: number): void {
  const doc = view.state.doc;
  const at = Math.max(0, Math.min(pos, doc.content.size));
  const selection = Selection.near(doc.resolve(at));
  view.dispatch(view.state.tr.setSelection(selection).scrollIntoView());
  view.focus();
  const pane = scroller(view);
  if (!pane) return;
  try {
    const top = view.coordsAtPos(selection.head).top - pane.getBoundingClientRect().top;
    if (Math.abs(top - LANDING) > 1) pane.scrollTop += top - LANDING;
  } catch {
    // A place not laid out yet stays where the editor scrolled it.
  }
}

/** Lands on the heading with that anchor, flashing it; false when there is none. */
export function revealHeading(view: EditorView, anchor: string): boolean {
  const heading = headingsOf(view.state.doc).find((h) => h.anchor === anchor);
  if (!heading) return false;
  return landOn(view, heading.position, { flash: true });
}

