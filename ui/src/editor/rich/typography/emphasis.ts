/**
 * Emphasis in a CJK document as its writers set it: sesame marks over
 * Japanese, dots under Chinese and over Korean, on the characters that take
 * them (Han always, kana under sesame marks, hangul under Korean dots). The
 * stylesheet draws each character again, transparent, in a box laid over it
 * and out of the flow, carrying the engine's own emphasis mark, so no line
 * grows to hold a mark and the file keeps its asterisks.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey } from "@milkdown/kit/prose/state";
import { Decoration } from "@milkdown/kit/prose/view";
import { languageRules, takesMark, type EmphasisMark } from "../../../typography/languages";
import { remembered, type Member } from "./family";

export const EMPHASIS = "pm-emphasis";

export interface EmphasisInputs {
  mark: EmphasisMark | null;
}

export const emphasisMarksKey = new PluginKey("kavelu-emphasis-marks");

/** The mark decorations of one block at `pos`. */
export function emphasisBlock(node: ProseNode, pos: number, mark: EmphasisMark): Decoration[] {
  const out: Decoration[] = [];
  node.forEach((child, offset) => {
    if (!child.isText) return;
    const names = child.marks.map((m) => m.type.name);
    if (!names.includes("emphasis") || names.includes("inlineCode")) return;
    const text = child.text!;
    const start = pos + 1 + offset;
    for (let at = 0; at < text.length; ) {
      const cp = text.codePointAt(at)!;
      const size = cp > 0xffff ? 2 : 1;
      const char = text.slice(at, at + size);
      if (takesMark(char, mark)) out.push(Decoration.inline(start + at, start + at + size, { class: EMPHASIS, "data-mark": mark, "data-char": char }));
      at += size;
    }
  });
  return out;
}

/** The emphasis-mark member: drawn for a language whose emphasis is not italic. */
export function emphasisMarksPlugin(language: () => string): Member<EmphasisInputs> {
  const made = remembered((lang: string): EmphasisInputs => {
    const emphasis = languageRules(lang)?.emphasis;
    return { mark: emphasis && emphasis !== "italic" ? emphasis : null };
  });
  return {
    key: emphasisMarksKey,
    inputs: () => made(language()),
    same: (a, b) => a.mark === b.mark,
    draws: (inputs) => inputs.mark !== null,
    block: (node, pos, inputs) => emphasisBlock(node, pos, inputs.mark!),
  };
}
