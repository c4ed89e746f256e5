/**
 * Where every jump lands in the source view: an outline row, a link to a
 * heading, a line asked for by number. The writing view lands the same way.
 */
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { markdownHeadings } from "../session/headings";

/** Pixels under the top of the pane at which a jump lands. */
export const LANDING = 36;

/** Puts the caret at `position` (clamped) and scrolls its line to `LANDING` under the pane's top. */
export function landInSource(view: EditorView, position: number, select?: EditorSelection): void {
  const pos = Math.min(Math.max(position, 0), view.state.doc.length);
  view.dispatch({
    selection: select ?? EditorSelection.cursor(pos),
    effects: EditorView.scrollIntoView(pos, { y: "start", yMargin: LANDING }),
  });
  requestAnimationFrame(() => {
    if (!view.dom.isConnected || view.state.selection.main.head !== pos) return;
    const top = view.lineBlockAt(pos).top + view.documentTop - view.scrollDOM.getBoundingClientRect().top;
    const off = top - LANDING;
    if (Math.abs(off) > 1) view.scrollDOM.scrollTop += off;
  });
}

/** Lands on line `line` (clamped) and selects it from its end back to its start, so the caret is at the start. */
export function selectSourceLine(view: EditorView, line: number): void {
  const doc = view.state.doc;
  const target = doc.line(Math.min(Math.max(line, 1), doc.lines));
  landInSource(view, target.from, EditorSelection.single(target.to, target.from));
}

/** Puts the caret at the heading with that anchor and lands on it; false when there is none. */
export function revealSourceAnchor(view: EditorView, anchor: string): boolean {
  const heading = markdownHeadings(view.state.doc.toString()).find((h) => h.anchor === anchor);
  if (!heading) return false;
  const line = view.state.doc.line(Math.min(heading.line + 1, view.state.doc.lines));
  landInSource(view, line.from);
  view.focus();
  return true;
}

/** Replaces line `line` with what `edit` gives as one undoable change; nothing for null or an unchanged line. */
export function rewriteSourceLine(view: EditorView, line: number, edit: (text: string) => string | null): boolean {
  const doc = view.state.doc;
  if (line < 1 || line > doc.lines) return false;
  const target = doc.line(line);
  const next = edit(target.text);
  if (next === null || next === target.text) return false;
  view.dispatch({
    changes: { from: target.from, to: target.to, insert: next },
    selection: EditorSelection.single(target.from + next.length, target.from),
    userEvent: "input",
    scrollIntoView: true,
  });
  return true;
}
