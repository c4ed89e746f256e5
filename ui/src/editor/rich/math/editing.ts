/**
 * Writing formulas: the keys around a formula in a line, its cleanup when the
 * caret leaves it empty, typing one (its closing delimiter draws it), and
 * formula blocks opened by `$$` or inserted by the format bar.
 */
import type { Node as ProseNode, ResolvedPos } from "@milkdown/kit/prose/model";
import { InputRule } from "@milkdown/kit/prose/inputrules";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { DOLLAR_MATH } from "../inline";
import { formula } from "./formula";

const isMath = (node: ProseNode | null | undefined): node is ProseNode => node?.type.name === "math_inline";

/** The formula in a line holding the position, with the position before it. */
function formulaAround($pos: ResolvedPos): { node: ProseNode; pos: number } | null {
  return isMath($pos.parent) ? { node: $pos.parent, pos: $pos.before() } : null;
}

function caret(view: EditorView, pos: number): true {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
  return true;
}

/**
 * Keys around a formula in a line. Inside one, Escape and Enter put the caret
 * after it. Then, for plain keys with nothing selected, the arrows, Backspace
 * and Delete step into and out of formulas, so that what is deleted is always
 * a character the writer can see.
 */
export function mathKey(view: EditorView, event: KeyboardEvent): boolean {
  const { selection } = view.state;
  if (!(selection instanceof TextSelection)) return false;
  const $head = selection.$head;
  const inside = formulaAround($head);
  const modified = event.ctrlKey || event.metaKey || event.altKey || event.shiftKey;
  if (inside && !modified && (event.key === "Escape" || event.key === "Enter")) return caret(view, inside.pos + inside.node.nodeSize);
  if (modified || !selection.empty) return false;
  const before = $head.nodeBefore;
  const after = $head.nodeAfter;
  const start = inside !== null && $head.parentOffset === 0;
  const end = inside !== null && $head.parentOffset === inside.node.content.size;
  switch (event.key) {
    case "ArrowLeft":
      if (start) return caret(view, inside.pos);
      if (!inside && isMath(before)) return caret(view, $head.pos - 1);
      return false;
    case "ArrowRight":
      if (end) return caret(view, inside.pos + inside.node.nodeSize);
      if (!inside && isMath(after)) return caret(view, $head.pos + 1);
      return false;
    case "Backspace":
      if (start && inside.node.content.size === 0) {
        view.dispatch(view.state.tr.delete(inside.pos, inside.pos + inside.node.nodeSize).scrollIntoView());
        return true;
      }
      if (start) return caret(view, inside.pos);
      if (!inside && isMath(before)) return caret(view, $head.pos - 1);
      return false;
    case "Delete":
      if (end) return caret(view, inside.pos + inside.node.nodeSize);
      if (!inside && isMath(after)) return caret(view, $head.pos + 1);
      return false;
    default:
      return false;
  }
}

export const mathCleanupKey = new PluginKey("kavelu-math-cleanup");

/** A formula in a line is empty, or its delimiters still make a formula whose TeX is blank. */
export function emptyFormula(node: ProseNode): boolean {
  if (node.content.size === 0) return true;
  const f = formula(node.textContent);
  return f !== null && f.tex.trim() === "";
}

/** When the caret leaves a formula that is empty (or only its delimiters), the formula goes. */
export function mathCleanup(): Plugin {
  return new Plugin({
    key: mathCleanupKey,
    appendTransaction(transactions, oldState, newState) {
      if (!transactions.some((tr) => tr.selectionSet || tr.docChanged)) return null;
      const left = formulaAround(oldState.selection.$head);
      if (!left) return null;
      let pos = left.pos;
      for (const tr of transactions) pos = tr.mapping.map(pos, 1);
      const node = newState.doc.nodeAt(pos);
      if (!isMath(node)) return null;
      const head = newState.selection.head;
      if (head > pos && head < pos + node.nodeSize) return null;
      if (!emptyFormula(node)) return null;
      return newState.tr.delete(pos, pos + node.nodeSize);
    },
  });
}

const DOUBLE = String.raw`\$\$[^$\n\uFFFC]+\$\$`;
const CLOSING = String.raw`\$(?!\d)`;
// A single-dollar formula whose closing dollar has no backslash before it.
const SINGLE = `${DOLLAR_MATH.slice(0, -CLOSING.length)}${String.raw`(?<!\\)\$`}`;
/** The text before the caret ends with a formula just closed, not preceded by a backslash or a `$`. */
export const TYPED_FORMULA = new RegExp(String.raw`(?<![\\$])(?:${DOUBLE}|${SINGLE})$`, "u");

/**
 * Typing the closing delimiter draws the formula: a `$$…$$` or a
 * single-dollar formula just closed. Not when the text after the caret
 * starts with a digit (`$5 and $10` stays a price), nor in code.
 */
export function mathInputRule(): InputRule {
  return new InputRule(TYPED_FORMULA, (state, match, start, end) => {
    const math = state.schema.nodes.math_inline;
    if (!math) return null;
    const next = state.doc.textBetween(end, Math.min(end + 1, state.selection.$from.end()));
    if (/^\d/.test(next)) return null;
    const code = state.schema.marks.inlineCode;
    if (code && state.doc.rangeHasMark(start, end, code)) return null;
    if (code && code.isInSet(state.storedMarks ?? state.selection.$from.marks())) return null;
    const typed = match[0];
    return state.tr.replaceWith(start, end, math.create(null, state.schema.text(typed)));
  });
}

/** The caret is at the end of a top-level paragraph whose whole text is `$$`. */
function onlyDollars(state: EditorState, text = "$$"): boolean {
  const { $head, empty } = state.selection;
  return empty && $head.depth === 1 && $head.parent.type.name === "paragraph" && $head.parent.textContent === text &&
    $head.parent.childCount === 1 && $head.parentOffset === $head.parent.content.size;
}

/** A new formula block in place of the caret's top-level paragraph, with the caret on its empty line. */
function openMathBlock(state: EditorState, from: number, to: number): Transaction | null {
  const raw = state.schema.nodes.raw_block;
  if (!raw) return null;
  const tr = state.tr.replaceWith(from, to, raw.create({ kind: "math" }, state.schema.text("$$\n\n$$")));
  return tr.setSelection(TextSelection.create(tr.doc, from + 1 + 3)).scrollIntoView();
}

/** Enter after `$$` alone in a top-level paragraph opens a formula block. */
export function mathBlockOnEnter(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  if (!onlyDollars(state)) return false;
  const $head = state.selection.$head;
  const tr = openMathBlock(state, $head.before(), $head.after());
  if (!tr) return false;
  dispatch?.(tr);
  return true;
}

/** A blank typed after `$$` alone in a top-level paragraph opens a formula block. */
export function mathBlockInputRule(): InputRule {
  return new InputRule(/^\$\$ $/, (state) => {
    if (!onlyDollars(state)) return null;
    const $head = state.selection.$head;
    return openMathBlock(state, $head.before(), $head.after());
  });
}

/**
 * The format bar's formula: only in a text block that is not code, with the
 * selection inside one block. In an empty top-level paragraph, a formula
 * block; a selection holding a line break is refused; otherwise the
 * selection becomes a formula in the line, the caret between the dollars
 * when nothing was selected, else before the closing one.
 */
export function insertMath(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { $from, $to, empty, from, to } = state.selection;
  const block = $from.parent;
  if (!block.isTextblock || block.type.spec.code || !$from.sameParent($to)) return false;
  const math = state.schema.nodes.math_inline;
  if (!math) return false;
  if (empty && $from.depth === 1 && block.type.name === "paragraph" && block.content.size === 0) {
    const tr = openMathBlock(state, $from.before(), $from.after());
    if (!tr) return false;
    dispatch?.(tr);
    return true;
  }
  let lineBreak = false;
  state.doc.nodesBetween(from, to, (node) => {
    if (node.type.name === "hardbreak" || (node.isText && node.text!.includes("\n"))) lineBreak = true;
  });
  if (lineBreak) return false;
  if (dispatch) {
    const text = state.doc.textBetween(from, to);
    const tr = state.tr.replaceWith(from, to, math.create(null, state.schema.text(`$${text}$`)));
    tr.setSelection(TextSelection.create(tr.doc, from + 1 + 1 + text.length));
    dispatch(tr.scrollIntoView());
  }
  return true;
}
