/**
 * Thai word breaks: Thai writes no spaces between its words, so the
 * stylesheet draws a zero-width space before each word the page's Thai
 * segmenter finds, and the line breaker may break there whatever its own
 * dictionary says. Each mark covers its word's Thai letters up to the next
 * break and within one text node, so a letter and the marks stacked on it are
 * never parted between two elements. Any document's Thai text is read.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { PluginKey } from "@milkdown/kit/prose/state";
import { Decoration } from "@milkdown/kit/prose/view";
import { THAI, isThai, thaiBreaks } from "../../../document/thaiSegments";
import { readBlock, type Member } from "./family";

export const WORD_BREAK = "pm-wbr";

export interface ThaiInputs {
  enabled: boolean;
}

// Shared by every word break: the view only reads it.
const WORD_BREAK_ATTRS = { class: WORD_BREAK };

export const thaiBreaksKey = new PluginKey("kavelu-thai-breaks");

/** The word-break decorations of one block at `pos`. */
export function thaiBlock(node: ProseNode, pos: number): Decoration[] {
  const text = readBlock(node, { lines: true });
  if (!THAI.test(text)) return [];
  const breaks = thaiBreaks(text);
  if (breaks.length === 0) return [];
  // Where each text node ends, in block offsets.
  const ends: number[] = [];
  node.forEach((child, offset) => ends.push(offset + child.nodeSize));
  const out: Decoration[] = [];
  let node_ = 0;
  breaks.forEach((at, i) => {
    while (node_ < ends.length && ends[node_]! <= at) node_++;
    const limit = Math.min(breaks[i + 1] ?? text.length, ends[node_] ?? text.length);
    let end = at;
    while (end < limit && isThai(text.charCodeAt(end))) end++;
    if (end > at) out.push(Decoration.inline(pos + 1 + at, pos + 1 + end, WORD_BREAK_ATTRS));
  });
  return out;
}

/** The Thai member: on while the setting is. */
export function thaiLineBreaks(enabled: () => boolean): Member<ThaiInputs> {
  return {
    key: thaiBreaksKey,
    inputs: () => ({ enabled: enabled() }),
    same: (a, b) => a.enabled === b.enabled,
    draws: (inputs) => inputs.enabled,
    block: (node, pos) => thaiBlock(node, pos),
  };
}
