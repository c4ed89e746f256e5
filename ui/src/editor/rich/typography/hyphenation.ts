/**
 * Hyphenation points in the language's patterns, drawn as a soft hyphen before
 * the character after each point, so the line breaker may break there and
 * shows the hyphen when it does. A drawn character, not a widget: the arrow
 * keys never stop at a point and a double click never takes one with the word.
 * Headings and paragraphs right inside a table cell are never hyphenated.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, type EditorView } from "@milkdown/kit/prose/view";
import { hyphenator, ready, softHyphens, type Hyphenator } from "../../../typography/hyphenate";
import { SETTLE, readBlock, remembered, type Member } from "./family";

export const SOFT_BREAK = "pm-shy";

export interface HyphenationInputs {
  language: string;
  enabled: boolean;
  /** The language's patterns once read, else null. */
  patterns: Hyphenator | null;
}

// Shared by every soft hyphen: the view only reads it.
const SOFT_BREAK_ATTRS = { class: SOFT_BREAK };

export const hyphenationKey = new PluginKey("kavelu-hyphenation");

const CELLS = new Set(["table_cell", "table_header"]);

/** The soft-hyphen decorations of one block, or none for a heading or a paragraph right inside a cell. */
export function hyphenationBlock(node: ProseNode, pos: number, patterns: Hyphenator, parent: ProseNode | null): Decoration[] {
  if (node.type.name === "heading" || (parent && CELLS.has(parent.type.name))) return [];
  const text = readBlock(node, { lines: true, hideLinks: true });
  const start = pos + 1;
  return softHyphens(text, patterns).map((at) => {
    const wide = text.codePointAt(at)! > 0xffff;
    return Decoration.inline(start + at, start + at + (wide ? 2 : 1), SOFT_BREAK_ATTRS);
  });
}

/** The hyphenation member: on while the setting is, once the language's patterns are in. */
export function hyphenation(language: () => string, enabled: () => boolean): Member<HyphenationInputs> {
  // The languages whose patterns were asked for while this view lives.
  const asked = new Set<string>();
  let live = true;
  const made = remembered((lang: string, on: boolean, patterns: Hyphenator | null): HyphenationInputs => ({ language: lang, enabled: on, patterns }));
  return {
    key: hyphenationKey,
    inputs: () => {
      const lang = language();
      const on = enabled();
      return made(lang, on, on ? hyphenator(lang) : null);
    },
    same: (a, b) => a.language === b.language && a.enabled === b.enabled && a.patterns === b.patterns,
    draws: (inputs) => inputs.enabled && inputs.patterns !== null,
    block: (node, pos, inputs, parent) => hyphenationBlock(node, pos, inputs.patterns!, parent),
    update(view: EditorView, inputs) {
      if (!inputs.enabled || inputs.patterns || asked.has(inputs.language)) return;
      const lang = inputs.language;
      asked.add(lang);
      void ready(lang).then((found) => {
        // A load that lands after the view went or the language changed draws nothing.
        if (!found || !live || language() !== lang) return;
        view.dispatch(view.state.tr.setMeta(hyphenationKey, SETTLE).setMeta("addToHistory", false));
      });
    },
    destroy() {
      live = false;
    },
  };
}
