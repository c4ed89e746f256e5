/**
 * The ground of the line the caret stands on, drawn on a layer of its own
 * under the selection's layer. Drawn on the line itself, as the editor's own
 * active-line highlight does, it lay over the selection's layer, so a word
 * selected on the caret's line showed nothing but the caret. The line keeps
 * its `cm-activeLine` class; the theme gives it no ground of its own.
 */
import { EditorView, RectangleMarker, layer } from "@codemirror/view";

/** The class of each line ground on the layer. */
export const CARET_LINE = "cm-caretLine";

function grounds(view: EditorView): RectangleMarker[] {
  const scroller = view.scrollDOM;
  const box = scroller.getBoundingClientRect();
  const left = box.left - scroller.scrollLeft;
  const top = box.top - scroller.scrollTop;
  const out: RectangleMarker[] = [];
  let last = -1;
  for (const range of view.state.selection.ranges) {
    const line = view.lineBlockAt(range.head);
    if (line.from === last) continue;
    last = line.from;
    let element: Node | null = view.domAtPos(line.from).node;
    while (element && !(element instanceof HTMLElement && element.classList.contains("cm-line"))) element = element.parentNode;
    if (!(element instanceof HTMLElement) || !view.contentDOM.contains(element)) continue;
    const rect = element.getBoundingClientRect();
    out.push(new RectangleMarker(CARET_LINE, rect.left - left, rect.top - top, rect.width, rect.height));
  }
  return out;
}

/** The caret lines' ground, under the selection. */
export const caretLine = layer({
  above: false,
  class: "cm-caretLineLayer",
  update: (update) => update.docChanged || update.selectionSet || update.viewportChanged,
  markers: grounds,
});
