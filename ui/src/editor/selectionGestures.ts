/**
 * Pointer gestures of the source view that the editor component does not give
 * by itself: whole lines from the line numbers, rectangles and extra carets
 * with Alt, and double-click word selection by the shared word finder.
 */
import { EditorSelection, EditorState, type Extension, type SelectionRange } from "@codemirror/state";
import {
  EditorView, crosshairCursor, rectangularSelection, type BlockInfo, type MouseSelectionStyle,
} from "@codemirror/view";
import { wordAt } from "./wordAt";

/** The selection of whole lines `fromLine` to `toLine` (1-based, either order); the anchor at the far end of `fromLine`. */
export function lineSpan(view: EditorView, fromLine: number, toLine: number): SelectionRange {
  const doc = view.state.doc;
  const a = doc.line(Math.min(Math.max(fromLine, 1), doc.lines));
  const b = doc.line(Math.min(Math.max(toLine, 1), doc.lines));
  const past = (line: typeof a) => (line.number < doc.lines ? line.to + 1 : line.to);
  return b.number >= a.number ? EditorSelection.range(a.from, past(b)) : EditorSelection.range(past(a), b.from);
}

/** The line-number gutter's mouse-down handler: a press selects whole lines, dragging extends by lines. */
export function gutterMouseDown(view: EditorView, block: BlockInfo, event: MouseEvent): boolean {
  if (event.button !== 0) return false;
  const doc = view.state.doc;
  const pressed = doc.lineAt(block.from).number;
  const anchorLine = event.shiftKey ? doc.lineAt(view.state.selection.main.anchor).number : pressed;
  const select = (line: number) =>
    view.dispatch({ selection: lineSpan(view, anchorLine, line), userEvent: "select.pointer" });
  select(pressed);
  view.focus();
  const onMove = (move: MouseEvent) => {
    const rect = view.contentDOM.getBoundingClientRect();
    const at = view.lineBlockAtHeight(move.clientY - rect.top);
    select(view.state.doc.lineAt(at.from).number);
  };
  const onUp = () => {
    window.removeEventListener("mousemove", onMove);
    window.removeEventListener("mouseup", onUp);
  };
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", onUp);
  return true;
}

/** Rectangular selection with Alt-drag, extra carets with Alt-click, and the crosshair while Alt is held. */
export const columnSelection: Extension = [
  EditorState.allowMultipleSelections.of(true),
  rectangularSelection({ eventFilter: (event) => event.altKey && event.button === 0 }),
  crosshairCursor({ key: "Alt" }),
  EditorView.clickAddsSelectionRange.of((event) => event.altKey),
];

/** A mouse selection style for a primary-button double-click: by words of the word finder. */
export function wordMouseSelection(view: EditorView, event: MouseEvent): MouseSelectionStyle | null {
  if (event.button !== 0 || event.detail !== 2) return null;
  const spanAt = (e: MouseEvent) => {
    const pos = view.posAndSideAtCoords({ x: e.clientX, y: e.clientY });
    if (!pos) return null;
    const line = view.state.doc.lineAt(pos.pos);
    const word = wordAt(line.text, pos.pos - line.from, pos.assoc < 0);
    return { from: line.from + word.from, to: line.from + word.to };
  };
  const first = spanAt(event);
  if (!first) return null;
  let start = first;
  const startSelection = view.state.selection;
  return {
    update(update) {
      if (update.docChanged) {
        start = { from: update.changes.mapPos(start.from), to: update.changes.mapPos(start.to) };
      }
    },
    get(current, extend, multiple) {
      const now = spanAt(current) ?? start;
      const range = now.from < start.from
        ? EditorSelection.range(start.to, now.from)
        : EditorSelection.range(start.from, Math.max(now.to, start.to));
      if (extend) {
        const main = startSelection.main;
        return startSelection.replaceRange(EditorSelection.range(main.anchor, range.from < main.anchor ? range.from : range.to));
      }
      if (multiple) return startSelection.addRange(range);
      return EditorSelection.create([range]);
    },
  };
}
