/**
 * Right-to-left lines: every visible line holding a right-to-left character
 * gets `dir="auto"`; other lines keep the editor's left to right.
 */
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { visibleDecorations } from "./visibleDecorations";

/** Hebrew, Arabic, Syriac, Thaana, NKo and their presentation forms, and the historic right-to-left blocks. */
export const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

const auto = Decoration.line({ attributes: { dir: "auto" } });

function rtlLines(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number > last) {
        last = line.number;
        if (RTL.test(line.text)) builder.add(line.from, line.from, auto);
      }
      pos = line.to + 1;
    }
  }
  return builder.finish();
}

/** Per-line direction and the `dir="auto"` marks. */
export const lineDirection: Extension = [
  EditorView.perLineTextDirection.of(true),
  visibleDecorations(rtlLines),
];
