/**
 * Typing a highlight: the closing `==` of `==text==` marks the text, as `**`
 * does for strong.
 */
import { InputRule } from "@milkdown/kit/prose/inputrules";

/**
 * `==`, at least one character that is not `=` or a line break, starting with
 * a non-blank and ending with a character that is not white space, `=` or a
 * backslash, then the `==` being typed; the opening `==` not after `=` or a
 * backslash.
 */
export const TYPED_HIGHLIGHT = /(?<![=\\])==((?:[^=\n\s\\]|[^=\n\s][^=\n]*[^\s=\\]))==$/;

export function highlightInputRule(): InputRule {
  return new InputRule(TYPED_HIGHLIGHT, (state, match, start, end) => {
    const mark = state.schema.marks.highlight;
    if (!mark) return null;
    const code = state.schema.marks.inlineCode;
    if (code && state.doc.rangeHasMark(start, end, code)) return null;
    const inner = match[1]!;
    // The text between `start` and `end` is "==" + inner + "=": the last "=" is being typed.
    const innerFrom = start + 2;
    const innerTo = innerFrom + inner.length;
    const tr = state.tr;
    tr.delete(innerTo, end);
    tr.addMark(innerFrom, innerTo, mark.create());
    tr.delete(start, innerFrom);
    tr.removeStoredMark(mark);
    return tr;
  });
}
