/**
 * Thai word boundaries, asked of the web engine's own word segmenter: ICU's
 * Thai dictionary breaker, the same algorithm and word list the export breaks
 * Thai lines with, so the writing view and the exported page break at the same
 * points. The writing view draws a zero-width space at each, the status bar
 * counts one more word at each, and a copy drops the zero-width spaces that
 * Thai text from the web carries between its words. The file is never touched.
 */

const ZERO_WIDTH_SPACE = 0x200b;

/** Thai letters, vowels and marks (not the Thai digits or signs). */
export function isThai(unit: number): boolean {
  return (unit >= 0x0e01 && unit <= 0x0e3a) || (unit >= 0x0e40 && unit <= 0x0e4e);
}

/** One Thai letter, vowel or mark: what a break stands between. */
export const THAI = /[\u0e01-\u0e3a\u0e40-\u0e4e]/;
const BESIDE_THAI = /\u200b(?=[\u0e01-\u0e3a\u0e40-\u0e4e])|(?<=[\u0e01-\u0e3a\u0e40-\u0e4e])\u200b/g;

// Made on first need; null once the engine could not make one, which is never asked again.
let segmenter: Intl.Segmenter | null | undefined;

function thaiSegmenter(): Intl.Segmenter | null {
  if (segmenter === undefined) {
    try {
      segmenter = new Intl.Segmenter("th", { granularity: "word" });
    } catch {
      segmenter = null;
    }
  }
  return segmenter;
}

/**
 * The UTF-16 offsets where one Thai word ends and the next begins, both sides
 * Thai, ascending. Nothing for a text without Thai, and nothing in an engine
 * without a word segmenter (the line breaker is then left to itself).
 */
export function thaiBreaks(text: string): number[] {
  if (!THAI.test(text)) return [];
  const words = thaiSegmenter();
  if (!words) return [];
  const breaks: number[] = [];
  for (const { index } of words.segment(text))
    if (index > 0 && isThai(text.charCodeAt(index - 1)) && isThai(text.charCodeAt(index))) breaks.push(index);
  return breaks;
}

/** The text without the zero-width spaces that stand beside a Thai character; any other is the writer's and stays. */
export function withoutThaiBreaks(text: string): string {
  return text.indexOf(String.fromCharCode(ZERO_WIDTH_SPACE)) < 0 ? text : text.replace(BESIDE_THAI, "");
}

/** Forgets the segmenter, so a test can take it away. */
export function resetThaiSegmenter(): void {
  segmenter = undefined;
}
