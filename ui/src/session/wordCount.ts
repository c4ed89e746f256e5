/**
 * The word rule the engine uses for a whole document, here for a selection:
 * a CJK character is a word of its own, any other run between white space
 * and CJK characters is a word when it holds a letter or a number, and Thai
 * text adds one word for every break between its words. Markdown syntax is
 * counted as it stands.
 */
import { countWords, type Tally } from "../document/words";

export { countWords, type Tally };

export interface TextFigures {
  words: number;
  minutes: number;
  chars: number;
  lines: number;
}

/** Minutes of reading: 400 CJK characters or 230 other words a minute, at least one for any text. */
export function readingMinutes(tally: Tally, empty: boolean): number {
  if (empty) return 0;
  return Math.max(1, Math.ceil(tally.cjk / 400 + tally.other / 230));
}

export function textFigures(text: string): TextFigures {
  const tally = countWords(text);
  let lines = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) lines++;
  return { words: tally.cjk + tally.other, minutes: readingMinutes(tally, text.length === 0), chars: text.length, lines };
}
