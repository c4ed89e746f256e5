/**
 * Curly quotes, apostrophes, dashes, ellipses and each language's own spaces
 * and marks, drawn over what was typed; French ordinals and abbreviations
 * raised. The typed characters stay in the text, laid out as ever but painted
 * transparent, and the stylesheet draws the form over them, so the caret
 * stops where it always did. The run the caret is in or touches is shown as
 * typed, as a formula shows its source while the caret is in it.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, type DecorationSet } from "@milkdown/kit/prose/view";
import { quoteMarks, typeset, type QuoteMarks } from "../../../document/quotes";
import { superscripts } from "../../../document/superscripts";
import { readBlock, remembered, type Member } from "./family";

export const TYPOGRAPHIC = "pm-typographic";
export const SUPERSCRIPT = "pm-sup";

export interface QuoteInputs {
  language: string;
  marks: QuoteMarks | null;
  inverted: boolean;
}

export const typographicKey = new PluginKey("kavelu-typographic");

const length = (text: string) => [...text].length;

// Decorations of one kind share their attributes and spec, which the view only reads: a
// document of thousands of quotes holds a handful of these objects, not one per quote.
const DRAWN = { typographic: true };
const TYPED = { typographic: false };
const RAISED: Record<string, string> = { class: SUPERSCRIPT };
const shownAttrs = new Map<string, Record<string, string>>();
const SHOWN_KEPT = 4096;

function shared(key: string, make: () => Record<string, string>): Record<string, string> {
  let attrs = shownAttrs.get(key);
  if (attrs === undefined) {
    attrs = make();
    if (shownAttrs.size < SHOWN_KEPT) shownAttrs.set(key, attrs);
  }
  return attrs;
}

/** The decorations of one block's text at document offset `start` (the block's start plus one). */
export function quoteDecorations(text: string, start: number, marks: QuoteMarks, inverted: boolean): Decoration[] {
  const out: Decoration[] = [];
  for (const run of typeset(text, marks, { inverted })) {
    const room = length(run.show) > length(text.slice(run.from, run.to));
    const attrs = shared(`${room ? "r" : "t"}${run.show}`, () => {
      const made: Record<string, string> = { class: TYPOGRAPHIC, "data-show": run.show };
      if (room) made["data-room"] = "";
      return made;
    });
    out.push(Decoration.inline(start + run.from, start + run.to, attrs, DRAWN));
  }
  const raised = marks.rules.superscripts;
  if (raised) {
    for (const run of superscripts(text, raised)) {
      const typed = text.slice(run.from, run.to);
      const attrs = run.show === typed ? RAISED : shared(`s${run.show}`, () => ({ class: `${SUPERSCRIPT} ${TYPOGRAPHIC}`, "data-show": run.show }));
      out.push(Decoration.inline(start + run.from, start + run.to, attrs, run.show !== typed ? DRAWN : TYPED));
    }
  }
  return out;
}

/** The set less the drawn run the selection's head is in or touches. */
function revealAtHead(set: DecorationSet, state: EditorState): DecorationSet {
  const head = state.selection.head;
  const atHead = set.find(head, head, (spec) => spec.typographic === true);
  return atHead.length === 0 ? set : set.remove(atHead);
}

/** The quotes member: drawn for a language whose rules set quotation marks. */
export function typographicQuotes(language: () => string, inverted: () => boolean): Member<QuoteInputs> {
  const made = remembered((lang: string, inverts: boolean): QuoteInputs => ({ language: lang, marks: quoteMarks(lang), inverted: inverts }));
  return {
    key: typographicKey,
    inputs: () => made(language(), inverted()),
    // The marks are made afresh on every read: they are the same when the language is.
    same: (a, b) => a.language === b.language && a.inverted === b.inverted,
    draws: (inputs) => inputs.marks !== null,
    block: (node: ProseNode, pos, inputs) => quoteDecorations(readBlock(node, { lines: true }), pos + 1, inputs.marks!, inputs.inverted),
    reveal: revealAtHead,
  };
}
