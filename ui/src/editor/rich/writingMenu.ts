/**
 * The writing view's own command rows for its context menu: on blank space,
 * paste, a new paragraph and the screenshot, the last two only while the
 * document can be written.
 */
import type { EditorView } from "@milkdown/kit/prose/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { MenuItem } from "../../services/menu";
import { t } from "../../i18n/translate";
import type { Command } from "../../commands/command";

export interface WritingMenuActions {
  paste(): void;
  newParagraph(): void;
}

/** The rows of the menu on blank space; none while the document is read-only. */
export function blankSpaceMenu(actions: WritingMenuActions, readOnly: boolean, screenshot: Command | null): MenuItem[][] {
  if (readOnly) return [];
  const rows: MenuItem[] = [
    { id: "writing.paste", label: t("menu.paste"), system: "Paste", run: actions.paste },
    { id: "writing.newParagraph", label: t("ui.newParagraph"), run: actions.newParagraph },
  ];
  if (screenshot) rows.push({ id: screenshot.id, label: screenshot.label, disabled: screenshot.disabled, run: screenshot.run });
  return [rows];
}

/** Whether a press lands on no block: the view's own element or the space around it. */
export function onBlankSpace(view: EditorView, target: EventTarget | null): boolean {
  return target === view.dom || !(target instanceof Node) || !view.dom.contains(target);
}

/** An empty paragraph at the top level, after the block nearest the point (before every block above the first), with the caret in it. */
export function insertParagraphAt(view: EditorView, x: number, y: number): void {
  const { state } = view;
  const doc = state.doc;
  const found = view.posAtCoords({ left: x, top: y });
  let at = doc.content.size;
  if (found) {
    const $pos = doc.resolve(found.pos);
    at = $pos.depth > 0 ? $pos.after(1) : found.pos;
  }
  const tr = state.tr.insert(at, state.schema.nodes.paragraph!.create());
  tr.setSelection(TextSelection.create(tr.doc, at + 1));
  view.dispatch(tr.scrollIntoView());
  view.focus();
}
