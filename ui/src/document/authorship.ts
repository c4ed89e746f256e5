/**
 * Spans of text the program's assistant wrote and nobody has changed since,
 * in UTF-16 offsets of the document's Markdown, and how they follow an edit:
 * a span keeps its place through edits elsewhere, text put in at either of its
 * edges stays outside it, and, when the edit came from the source view, the
 * sentence an edit touches fades (is dropped). The writing view keeps the
 * same spans in its own positions and hands them over after each commit.
 */
import type { AuthorshipSpan } from "../services/history";
import { countWords } from "./words";

export type { AuthorshipSpan };

/** A change of a text, in offsets of the text before it. */
export interface SpanChange {
  from: number;
  to: number;
  insert: string;
}

/**
 * Whether a change of `from`..`to` alters the span's text: an insertion only
 * strictly inside it; a replacement or deletion when the ranges overlap. Text
 * put in at either edge touches nothing.
 */
export function touches(span: AuthorshipSpan, from: number, to: number): boolean {
  if (from === to) return span.from < from && from < span.to;
  return from < span.to && to > span.from;
}

/**
 * The spans moved through one simultaneous set of changes (ascending, not
 * overlapping, in offsets of the text before them). With `fade`, a span any
 * change touches is dropped. A span's start maps so that text inserted there
 * falls before it, its end so that text inserted there falls after it; a span
 * that comes out empty goes.
 */
export function carrySpans(spans: readonly AuthorshipSpan[], changes: readonly SpanChange[], fade: boolean): AuthorshipSpan[] {
  if (spans.length === 0 || changes.length === 0) return [...spans];
  const map = (pos: number, assoc: -1 | 1): number => {
    let shift = 0;
    for (const change of changes) {
      const delta = change.insert.length - (change.to - change.from);
      // A change wholly before the place, or a replacement ending right at it.
      if (change.to < pos || (change.to === pos && change.from < change.to)) {
        shift += delta;
        continue;
      }
      if (change.from > pos) break;
      // Inside a replaced range, or at an insertion: after the new text going forward, before it going back.
      return assoc > 0 ? change.from + shift + change.insert.length : change.from + shift;
    }
    return pos + shift;
  };
  const out: AuthorshipSpan[] = [];
  for (const span of spans) {
    if (fade && changes.some((change) => touches(span, change.from, change.to))) continue;
    const from = map(span.from, 1);
    const to = map(span.to, -1);
    if (to > from) out.push({ from, to, at: span.at });
  }
  return out;
}

/** Whether two lists hold the same spans in the same order. */
export function sameSpans(a: readonly AuthorshipSpan[], b: readonly AuthorshipSpan[]): boolean {
  return a.length === b.length && a.every((span, i) => span.from === b[i]!.from && span.to === b[i]!.to && span.at === b[i]!.at);
}

/** How much of a document the assistant wrote, for the status bar. */
export interface AuthorshipFigures {
  /** The words inside the spans, by the document's word rule. */
  chars: number;
  /** Their share of the document's words, 0 to 1. */
  ratio: number;
  ranges: readonly AuthorshipSpan[];
}

/** The words of the spans (cut at the text's end) and their share of `words`. */
export function authorshipFigures(markdown: string, spans: readonly AuthorshipSpan[], words: number): AuthorshipFigures {
  let chars = 0;
  for (const span of spans) {
    const from = Math.max(0, Math.min(span.from, markdown.length));
    const to = Math.max(from, Math.min(span.to, markdown.length));
    if (to === from) continue;
    const tally = countWords(markdown.slice(from, to));
    chars += tally.cjk + tally.other;
  }
  return { chars, ratio: words > 0 ? Math.min(1, chars / words) : 0, ranges: spans };
}
