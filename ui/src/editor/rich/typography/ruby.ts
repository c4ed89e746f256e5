/**
 * Ruby read the way Japanese writers type it, drawn over its base: the markup
 * around the base takes no width, and the reading sits above the base at half
 * the size in a box that takes no pointer, so no line grows to hold it. A
 * ruby either end of the selection is in or touches is shown as typed, so
 * editing the markup is editing what is on screen.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, type DecorationSet } from "@milkdown/kit/prose/view";
import { rubies, type Ruby } from "../../../document/ruby";
import { languageRules } from "../../../typography/languages";
import { remembered, type Member } from "./family";

export const RUBY = "pm-ruby";
export const RUBY_MARKUP = "pm-ruby-markup";

/** How far from a selection end a ruby that touches it is looked for: a ruby is never longer. */
const REVEAL_REACH = 256;
/** A reading of at most this many code points goes over one base character of a mono ruby. */
const MONO_READING = 2;

/** Whether a text node is read for ruby: no code mark and no link mark. */
export function readsRuby(node: ProseNode): boolean {
  return node.isText && !node.marks.some((mark) => mark.type.name === "inlineCode" || mark.type.name === "link");
}

export interface RubyInputs {
  reads: boolean;
}

export const rubyKey = new PluginKey("kavelu-ruby");

const codePoints = (text: string) => [...text];

/** The decorations of one ruby of a text starting at document position `start`; `pair` is the first piece's `data-pair`. */
function rubyDecorations(text: string, ruby: Ruby, start: number, pair: number): { decorations: Decoration[]; pair: number } {
  const spec = { ruby: {} };
  const out: Decoration[] = [];
  if (ruby.baseFrom > ruby.from) out.push(Decoration.inline(start + ruby.from, start + ruby.baseFrom, { class: RUBY_MARKUP }, spec));
  if (ruby.to > ruby.baseTo) out.push(Decoration.inline(start + ruby.baseTo, start + ruby.to, { class: RUBY_MARKUP }, spec));
  const { readings } = ruby;
  if (readings.length === 0 || ruby.baseTo <= ruby.baseFrom) return { decorations: out, pair };
  const base = codePoints(text.slice(ruby.baseFrom, ruby.baseTo));
  const mono = readings.length > 1 && readings.length === base.length && readings.every((r) => codePoints(r).length <= MONO_READING);
  const piece = (from: number, to: number, reading: string) => {
    out.push(Decoration.inline(start + from, start + to, { class: RUBY, "data-ruby": reading, "data-pair": String(pair % 2) }, spec));
    pair++;
  };
  if (mono) {
    let at = ruby.baseFrom;
    base.forEach((char, i) => {
      piece(at, at + char.length, readings[i]!);
      at += char.length;
    });
  } else {
    piece(ruby.baseFrom, ruby.baseTo, readings.join(""));
  }
  return { decorations: out, pair };
}

/** The ruby decorations of one textblock at `pos`, each text node read on its own. */
export function rubyBlock(node: ProseNode, pos: number): Decoration[] {
  const out: Decoration[] = [];
  let pair = 0;
  node.forEach((child, offset) => {
    if (!readsRuby(child) || !child.text!.includes("《") && !child.text!.includes("{")) return;
    const text = child.text!;
    for (const ruby of rubies(text)) {
      const drawn = rubyDecorations(text, ruby, pos + 1 + offset, pair);
      pair = drawn.pair;
      out.push(...drawn.decorations);
    }
  });
  return out;
}

/** The set less every ruby (whole) that an end of the selection is in or touches; the set's other decorations stay. */
function revealAtEnds(set: DecorationSet, state: EditorState): DecorationSet {
  const { from, to } = state.selection;
  const specs = new Set<unknown>();
  for (const end of from === to ? [from] : [from, to]) {
    for (const d of set.find(end, end, (spec) => spec.ruby !== undefined)) specs.add(d.spec.ruby);
  }
  if (specs.size === 0) return set;
  const whole = set.find(Math.max(0, from - REVEAL_REACH), to + REVEAL_REACH, (spec) => specs.has(spec.ruby));
  return set.remove(whole);
}

/** The ruby member: drawn for a language whose rules read ruby. */
export function rubyPlugin(language: () => string): Member<RubyInputs> {
  const made = remembered((lang: string): RubyInputs => ({ reads: languageRules(lang)?.ruby === true }));
  return {
    key: rubyKey,
    inputs: () => made(language()),
    same: (a, b) => a.reads === b.reads,
    draws: (inputs) => inputs.reads,
    block: (node, pos) => rubyBlock(node, pos),
    reveal: revealAtEnds,
  };
}
