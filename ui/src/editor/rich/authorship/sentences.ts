/**
 * Sentences of a stretch of one textblock, as the authorship marks and the
 * sentence focus cut them: after one or more of "." "!" "?" followed by a
 * space or the end of the text; after one or more of "。" "！" "？" (which run
 * straight into the next sentence); in both cases with any closing quotes or
 * brackets right after the marks and the spaces after them; and at a line
 * break. Each sentence keeps the spaces after its end.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { AuthorshipSpan } from "../../../document/authorship";

const LATIN_ENDS = new Set([".", "!", "?"]);
const CJK_ENDS = new Set(["。", "！", "？"]);
const CLOSERS = new Set(['"', "'", "’", "”", ")", "]", "」", "』", "）"]);
const SPACE = /[^\S\n]/;
const WORDLESS = /^\s*$/;

/**
 * A textblock's inline content read for sentences: text as itself (code
 * included), a line break as a line feed, any other inline node as U+FFFC for
 * each of its positions, so an offset plus the block's start is a position.
 */
export function sentenceText(block: ProseNode): string {
  const parts: string[] = [];
  block.forEach((child) => {
    if (child.isText) parts.push(child.text!);
    else parts.push((child.type.name === "hardbreak" ? "\n" : "\ufffc").repeat(child.nodeSize));
  });
  return parts.join("");
}

/** The offsets in `text` where a sentence ends (after its trailing spaces), not counting the text's very end. */
export function sentenceEnds(text: string): number[] {
  const ends: number[] = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const c = text[i]!;
    if (c === "\n") {
      i++;
      if (i < n) ends.push(i);
      continue;
    }
    const latin = LATIN_ENDS.has(c);
    if (!latin && !CJK_ENDS.has(c)) {
      i++;
      continue;
    }
    let j = i;
    while (j < n && (LATIN_ENDS.has(text[j]!) || CJK_ENDS.has(text[j]!))) j++;
    while (j < n && CLOSERS.has(text[j]!)) j++;
    const spaced = j < n && SPACE.test(text[j]!);
    if (latin && !spaced && j < n && text[j] !== "\n") {
      i = j;
      continue;
    }
    while (j < n && SPACE.test(text[j]!)) j++;
    if (j < n && text[j] !== "\n") ends.push(j);
    i = j;
  }
  return ends;
}

/** The sentences of `from`..`to` inside one textblock, as spans written at `at`; pieces of white space only are none. */
export function sentences(doc: ProseNode, from: number, to: number, at: number): AuthorshipSpan[] {
  if (to <= from) return [];
  const $from = doc.resolve(from);
  const block = $from.parent;
  if (!block.isTextblock) return [];
  const start = $from.start();
  const text = sentenceText(block).slice(from - start, to - start);
  return sentenceRanges(text).map((range) => ({ from: from + range.from, to: from + range.to, at }));
}

/** The sentence ranges (block offsets) of a textblock's text: what sentence focus cuts the caret's block into. */
export function sentenceRanges(text: string): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  let begin = 0;
  for (const end of [...sentenceEnds(text), text.length]) {
    if (end <= begin) continue;
    if (!WORDLESS.test(text.slice(begin, end))) out.push({ from: begin, to: end });
    begin = end;
  }
  return out;
}
