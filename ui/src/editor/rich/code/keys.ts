/**
 * Keys and commands inside a fenced code block: indenting the lines the
 * selection touches, a new line keeping the indentation, leaving the block
 * without leaving a blank line in the file, and setting the block's language
 * or text in one step.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";

type Dispatch = (tr: Transaction) => void;
export type CodeCommand = (state: EditorState, dispatch?: Dispatch) => boolean;

/** The code block holding the selection's start, with its position, or null. */
export function codeBlockAt(state: EditorState): { node: ProseNode; pos: number } | null {
  const $from = state.selection.$from;
  for (let d = $from.depth; d > 0; d--) {
    const node = $from.node(d);
    if (node.type.name === "code_block") return { node, pos: $from.before(d) };
  }
  return null;
}

/** The text of the code block holding the selection, or null. */
export function codeText(state: EditorState): string | null {
  return codeBlockAt(state)?.node.textContent ?? null;
}

/** Sets the block's language to the trimmed name; an empty name writes a plain fence. */
export function setCodeLanguage(language: string): CodeCommand {
  return (state, dispatch) => {
    const block = codeBlockAt(state);
    if (!block) return false;
    dispatch?.(state.tr.setNodeMarkup(block.pos, undefined, { ...block.node.attrs, language: language.trim() }));
    return true;
  };
}

/** Replaces the block's text in one step, so one undo brings it back; the same text changes nothing. */
export function setCodeText(text: string): CodeCommand {
  return (state, dispatch) => {
    const block = codeBlockAt(state);
    if (!block) return false;
    if (block.node.textContent === text) return true;
    if (dispatch) {
      const from = block.pos + 1;
      const to = block.pos + block.node.nodeSize - 1;
      const tr = text === "" ? state.tr.delete(from, to) : state.tr.replaceWith(from, to, state.schema.text(text));
      tr.setSelection(TextSelection.create(tr.doc, Math.min(from + text.length, tr.doc.resolve(from).end())));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

/** The unit Tab adds: a tab when any line of the block starts with one, else four blanks. */
export function indentUnit(text: string): string {
  return /(^|\n)\t/.test(text) ? "\t" : "    ";
}

/**
 * Tab (or Shift+Tab with `outdent`) over every line the selection touches, in
 * one code block, back to front; Shift+Tab removes one leading tab or up to
 * four leading blanks. Nothing removed: the key is not taken.
 */
export function indentCode(outdent: boolean): CodeCommand {
  return (state, dispatch) => {
    const block = codeBlockAt(state);
    if (!block) return false;
    const { from, to } = state.selection;
    const start = block.pos + 1;
    const end = block.pos + block.node.nodeSize - 1;
    if (from < start || to > end) return false;
    const text = block.node.textContent;
    const unit = indentUnit(text);
    const a = from - start;
    const b = to - start;
    // From the line holding the selection's start to the last line starting before its end.
    const first = a === 0 ? 0 : text.lastIndexOf("\n", a - 1) + 1;
    const lineStarts = [first];
    for (let i = text.indexOf("\n", first); i >= 0 && i + 1 < b; i = text.indexOf("\n", i + 1)) lineStarts.push(i + 1);
    const tr = state.tr;
    let changed = false;
    for (const line of [...lineStarts].reverse()) {
      if (!outdent) {
        tr.insertText(unit, start + line);
        changed = true;
        continue;
      }
      const rest = text.slice(line);
      const remove = rest.startsWith("\t") ? 1 : /^ {1,4}/.exec(rest)?.[0].length ?? 0;
      if (remove > 0) {
        tr.delete(start + line, start + line + remove);
        changed = true;
      }
    }
    if (!changed) return false;
    dispatch?.(tr.scrollIntoView());
    return true;
  };
}

/** The caret at the end of a block whose last line is blank (and which holds more than one line). */
function onBlankLastLine(state: EditorState, block: { node: ProseNode; pos: number }): boolean {
  const { empty, head } = state.selection;
  const text = block.node.textContent;
  return empty && head === block.pos + block.node.nodeSize - 1 && text.includes("\n") && /\n[ \t]*$/.test(text);
}

/** A paragraph after the block, with the caret in it; the blank last line, if any, removed first. */
function leaveBlock(state: EditorState, block: { node: ProseNode; pos: number }, dropBlankLine: boolean): Transaction {
  const tr = state.tr;
  let size = block.node.nodeSize;
  if (dropBlankLine) {
    const text = block.node.textContent;
    const cut = text.length - /\n[ \t]*$/.exec(text)![0].length;
    tr.delete(block.pos + 1 + cut, block.pos + 1 + text.length);
    size -= text.length - cut;
  }
  const after = block.pos + size;
  tr.insert(after, state.schema.nodes.paragraph!.create());
  return tr.setSelection(TextSelection.create(tr.doc, after + 1)).scrollIntoView();
}

/**
 * Enter in code: a line break followed by the current line's leading blanks
 * and tabs; a second Enter on a blank last line leaves the block.
 */
export const newlineInCode: CodeCommand = (state, dispatch) => {
  const block = codeBlockAt(state);
  if (!block) return false;
  if (onBlankLastLine(state, block)) {
    dispatch?.(leaveBlock(state, block, true));
    return true;
  }
  const $from = state.selection.$from;
  const before = $from.parent.textBetween(0, $from.parentOffset);
  const indent = /[ \t]*/.exec(before.slice(before.lastIndexOf("\n") + 1))![0];
  dispatch?.(state.tr.replaceSelectionWith(state.schema.text(`\n${indent}`)).scrollIntoView());
  return true;
};

/** Command+Enter: leave the block for a new empty paragraph after it, its blank last line removed first. */
export const leaveCode: CodeCommand = (state, dispatch) => {
  const block = codeBlockAt(state);
  if (!block) return false;
  dispatch?.(leaveBlock(state, block, onBlankLastLine(state, block)));
  return true;
};

/** Backspace in an empty code block or raw block, with nothing selected: the block becomes an empty paragraph. */
export const clearEmptyCode: CodeCommand = (state, dispatch) => {
  const { $from, empty } = state.selection;
  const block = $from.parent;
  if (!empty || block.content.size > 0 || (block.type.name !== "code_block" && block.type.name !== "raw_block")) return false;
  dispatch?.(state.tr.setBlockType($from.before(), $from.after(), state.schema.nodes.paragraph!));
  return true;
};
