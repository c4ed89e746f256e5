/**
 * The writing view's text as the engine searches it: one segment per text
 * block, inline nodes other than text counted as one unit each, so every
 * offset of the answer is a position of the view.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";

/** One text block: its text, and the view position where that text begins. */
export interface TextSegment {
  text: string;
  from: number;
}

/** The character an inline node stands as in the searched text. */
const OBJECT = "\uFFFC";
const HARD_BREAKS = new Set(["hardbreak", "hard_break"]);

function inlineText(node: ProseNode): string {
  if (node.isText) return node.text ?? "";
  return HARD_BREAKS.has(node.type.name) ? "\n" : OBJECT;
}

/** Every text block of the document in order, each as one segment. */
export function textSegments(doc: ProseNode): TextSegment[] {
  const segments: TextSegment[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    let text = "";
    node.forEach((child) => {
      text += inlineText(child);
    });
    segments.push({ text, from: pos + 1 });
    return false;
  });
  return segments;
}

/** The text between two positions: block boundaries as "\n", other inline nodes as U+FFFC. */
export function textOf(doc: ProseNode, from: number, to: number): string {
  return doc.textBetween(from, to, "\n", (leaf) => inlineText(leaf));
}
