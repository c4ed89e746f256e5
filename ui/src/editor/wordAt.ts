/**
 * The word a pointer is on, found by the web view's word segmenter (with
 * dictionary breaks for Chinese, Japanese and Thai), so "中文English" is two
 * words and the same word is selected in either view.
 */

/** Half the stretch segmented around the pointer in a long text. */
export const WORD_WINDOW = 512;

let segmenter: Intl.Segmenter | null = null;

function words(): Intl.Segmenter {
  segmenter ??= new Intl.Segmenter(undefined, { granularity: "word" });
  return segmenter;
}

/** The span of the word at `offset`, or at the character before it when `before`; (0, 0) for an empty text. */
export function wordAt(text: string, offset: number, before: boolean): { from: number; to: number } {
  if (text.length === 0) return { from: 0, to: 0 };
  const at = Math.min(Math.max(before ? offset - 1 : offset, 0), text.length - 1);
  const start = text.length > 2 * WORD_WINDOW ? Math.max(0, at - WORD_WINDOW) : 0;
  const end = text.length > 2 * WORD_WINDOW ? Math.min(text.length, at + WORD_WINDOW + 1) : text.length;
  const segment = words().segment(text.slice(start, end)).containing(at - start);
  if (!segment) return { from: offset, to: offset };
  return { from: start + segment.index, to: start + segment.index + segment.segment.length };
}
