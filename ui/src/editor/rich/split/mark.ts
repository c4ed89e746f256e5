/**
 * The mark a place followed from the other pane wears for a second: in the
 * source pane a line class on the target's line (a state field added to the
 * view once and kept, so the mark moves with edits); in the writing pane a
 * band put into the scroller's own content, so it stays on its line while
 * the pane scrolls. The stylesheet fades both.
 */
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView as SourceEditorView, type DecorationSet } from "@codemirror/view";

/** How long the mark stays. */
export const MARK_TIME = 1000;
/** The line class in the source pane, and the band's class in the writing pane. */
export const SPLIT_MARK = "split-mark";
export const SPLIT_MARK_BAND = "split-mark-band";

const setMark = StateEffect.define<number | null>();
const lineMark = Decoration.line({ class: SPLIT_MARK });

const markField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(setMark)) continue;
      next = effect.value === null ? Decoration.none : Decoration.set([lineMark.range(tr.state.doc.lineAt(effect.value).from)]);
    }
    return next;
  },
  provide: (field) => SourceEditorView.decorations.from(field),
});

const installed = new WeakSet<SourceEditorView>();

function install(view: SourceEditorView): void {
  if (installed.has(view) || view.state.field(markField, false) !== undefined) {
    installed.add(view);
    return;
  }
  installed.add(view);
  view.dispatch({ effects: StateEffect.appendConfig.of(markField as Extension) });
}

/** Marks the source line holding `offset`, or removes the mark for null. */
export function markSourceLine(view: SourceEditorView, offset: number | null): void {
  if (offset === null && view.state.field(markField, false) === undefined) return;
  install(view);
  const at = offset === null ? null : Math.min(Math.max(offset, 0), view.state.doc.length);
  view.dispatch({ effects: setMark.of(at) });
}

/** Whether the source line holding `offset` wears the mark. */
export function sourceLineMarked(view: SourceEditorView, offset: number): boolean {
  const field = view.state.field(markField, false);
  if (!field) return false;
  const from = view.state.doc.lineAt(offset).from;
  let found = false;
  field.between(from, from, () => {
    found = true;
  });
  return found;
}

/**
 * Puts a band over a target (its top and bottom in window coordinates) into
 * the writing scroller's content, 2 px beyond it on either side, across the
 * writing column; answers a function that removes it.
 */
export function markWritingBand(scroller: HTMLElement, column: HTMLElement, top: number, bottom: number): () => void {
  const box = scroller.getBoundingClientRect();
  const columnBox = column.getBoundingClientRect();
  const style = getComputedStyle(column);
  const padStart = parseFloat(style.paddingInlineStart || style.paddingLeft) || 0;
  const padEnd = parseFloat(style.paddingInlineEnd || style.paddingRight) || 0;
  const rtl = style.direction === "rtl";
  const band = document.createElement("div");
  band.className = SPLIT_MARK_BAND;
  band.setAttribute("aria-hidden", "true");
  band.style.top = `${top - box.top + scroller.scrollTop - 2}px`;
  band.style.height = `${bottom - top + 4}px`;
  band.style.insetInlineStart = `${rtl ? box.right - columnBox.right + padStart : columnBox.left - box.left + padStart}px`;
  band.style.width = `${Math.max(0, columnBox.width - padStart - padEnd)}px`;
  scroller.prepend(band);
  return () => band.remove();
}
