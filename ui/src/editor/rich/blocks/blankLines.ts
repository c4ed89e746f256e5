/**
 * Empty paragraphs between blocks, shown as what the file holds for them: a
 * faint "<br />" drawn by the stylesheet before each empty top-level
 * paragraph but the document's last (where the next line will be typed,
 * never written to the file). The paragraph stays empty: the first letter
 * typed replaces the mark, one Backspace removes the line.
 */
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { isBlankParagraph } from "../schema";
import { editedTextblocks } from "../textEdits";

/** The class of a marked empty paragraph. */
export const BLANK_LINE = "pm-blank-line";

/** The starts of the marked paragraphs and their decorations. */
export interface BlankLines {
  starts: number[];
  decorations: DecorationSet;
}

export const blankLinesKey = new PluginKey<BlankLines>("kavelu-blank-lines");

function compute(state: EditorState, previous?: BlankLines): BlankLines {
  const doc = state.doc;
  const starts: number[] = [];
  const last = doc.childCount - 1;
  doc.forEach((node, pos, index) => {
    if (index < last && isBlankParagraph(node)) starts.push(pos);
  });
  // Node decorations are ranges: the same starts over the same empty paragraphs draw the same marks.
  if (previous && previous.starts.length === starts.length && previous.starts.every((s, i) => s === starts[i])) return previous;
  const decorations = starts.map((pos) => Decoration.node(pos, pos + 2, { class: BLANK_LINE }));
  return { starts, decorations: DecorationSet.create(doc, decorations) };
}

/** The marks after a transaction: an edit of text alone can only empty or fill the textblocks it changed, and moves the rest. */
function afterEdit(tr: Transaction, previous: BlankLines, state: EditorState): BlankLines {
  const edited = editedTextblocks(tr);
  if (edited === null) return compute(state, previous);
  const doc = state.doc;
  const starts = previous.starts.map((pos) => tr.mapping.map(pos));
  let changed = false;
  const lastStart = doc.content.size - doc.lastChild!.nodeSize;
  for (const { pos, after } of edited) {
    // Only top-level paragraphs are marked: a top-level block's start resolves at the document's own depth.
    if (pos >= lastStart || doc.resolve(pos).depth !== 0) continue;
    const held = starts.indexOf(pos);
    const blank = isBlankParagraph(after);
    if (blank === held >= 0) continue;
    changed = true;
    if (blank) starts.push(pos);
    else starts.splice(held, 1);
  }
  if (changed) return { starts: starts.sort((a, b) => a - b), decorations: DecorationSet.create(doc, starts.map((pos) => Decoration.node(pos, pos + 2, { class: BLANK_LINE }))) };
  if (starts.every((pos, i) => pos === previous.starts[i])) return previous;
  return { starts, decorations: previous.decorations.map(tr.mapping, doc) };
}

export const blankLines = $prose(
  () =>
    new Plugin<BlankLines>({
      key: blankLinesKey,
      state: {
        init: (_config, state) => compute(state),
        apply: (tr, previous, _old, state) => (tr.docChanged ? afterEdit(tr, previous, state) : previous),
      },
      props: {
        decorations: (state) => blankLinesKey.getState(state)?.decorations,
      },
    }),
);
