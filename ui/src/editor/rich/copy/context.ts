/**
 * What the rich writers need beyond the copied slice, read from the document
 * at the moment of copying and never waited for: a formula engine that has
 * not arrived, or a picture not yet drawn, makes the copy plainer rather than
 * slower.
 */
import type { Fragment, Node as ProseNode, Slice } from "@milkdown/kit/prose/model";
import type { AlertKind } from "../noteSyntax";
import type { Katex } from "../math/formula";
import { sameLabel } from "../notes/footnotes";

/** The most picture data (`data:` addresses) one HTML copy may carry in all. */
export const INLINE_BUDGET = 20 * 1024 * 1024;

export interface RichContext {
  /** Each alert kind's title in the interface language. */
  alertTitles: Record<AlertKind, string>;
  /** What a footnote label is defined as: inline content, plain text for a definition still carried raw, or null. */
  footnote(label: string): Fragment | string | null;
  /** The `data:` address a local picture is drawn from, when it is at hand. */
  image(src: string): string | undefined;
  /** A drawn diagram's picture as a PNG `data:` address, by its source. */
  diagram(source: string): string | undefined;
  /** The math engine when it has arrived; without it formulas are copied as their TeX. */
  katex: Katex | null;
  /** The document's language tag. */
  lang?: string;
}

/**
 * A slice opened inside one block gives that block's content, so three words
 * copied from one list item or one cell are a phrase, not a list of one.
 */
export function unwrap(slice: Slice): Fragment {
  let content = slice.content;
  let start = slice.openStart;
  let end = slice.openEnd;
  while (start > 1 && end > 1 && content.childCount === 1 && content.firstChild!.childCount === 1) {
    content = content.firstChild!.content;
    start--;
    end--;
  }
  return content;
}

/** The definition a document gives a label, as a rich context answers it: a footnote line's content first, else a carried block's text. */
export function footnoteIn(doc: ProseNode, label: string): Fragment | string | null {
  const wanted = sameLabel(label);
  let found: Fragment | string | null = null;
  doc.forEach((node) => {
    if (found === null && node.type.name === "footnote_def" && sameLabel(String(node.attrs.label)) === wanted) found = node.content;
  });
  if (found !== null) return found;
  doc.forEach((node) => {
    if (found !== null || node.type.name !== "raw_block" || node.attrs.kind !== "footnote") return;
    const lines = node.textContent.split("\n");
    for (let i = 0; i < lines.length; i++) {
      const head = /^\[\^((?:[^\]\\]|\\.)+)\]:[ \t]?(.*)$/.exec(lines[i]!);
      if (!head || sameLabel(head[1]!) !== wanted) continue;
      const body = [head[2]!];
      for (let k = i + 1; k < lines.length && !lines[k]!.startsWith("[^"); k++) body.push(lines[k]!);
      found = body.join(" ").replace(/\s+/g, " ").trim();
      return;
    }
  });
  return found;
}
