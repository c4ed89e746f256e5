/**
 * The mark on the line at which the writing view refused the document. Any
 * change touching the marked line removes it (the writing view then reads the
 * document again and reports the next place); other changes map it along.
 */
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";

const setRefused = StateEffect.define<number | null>();
const mark = Decoration.line({ class: "cm-refused-line" });

/** At most one line decoration, class `cm-refused-line`. */
export const refusedLine = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value;
    if (tr.docChanged && next.size > 0) {
      let touched = false;
      const cursor = next.iter();
      const line = tr.startState.doc.lineAt(cursor.from);
      tr.changes.iterChangedRanges((fromA, toA) => {
        if (fromA <= line.to && toA >= line.from) touched = true;
      });
      next = touched ? Decoration.none : next.map(tr.changes);
    }
    for (const effect of tr.effects) {
      if (!effect.is(setRefused)) continue;
      const n = effect.value;
      next = n === null || n < 1 || n > tr.state.doc.lines ? Decoration.none : Decoration.set([mark.range(tr.state.doc.line(n).from)]);
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** Marks line `line` (from 1) of the view's own text, or removes the mark for null; nothing is dispatched when there is nothing to change. */
export function markRefusedLine(view: EditorView, line: number | null): void {
  const has = view.state.field(refusedLine, false)?.size ?? 0;
  const valid = line !== null && line >= 1 && line <= view.state.doc.lines;
  if (!valid && has === 0) return;
  view.dispatch({ effects: setRefused.of(valid ? line : null) });
}
