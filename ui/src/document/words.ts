/**
 * The word rule the engine uses for a whole document: a CJK character is a
 * word of its own, any other run between white space and CJK characters is a
 * word when it holds a letter or a number, and Thai text adds one word for
 * every break between its words. Markdown syntax is counted as it stands.
 */
import { thaiBreaks } from "./thaiSegments";

export interface Tally {
  cjk: number;
  other: number;
}

function isCjk(cp: number): boolean {
  return (
    (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0x20000 && cp <= 0x323af) || (cp >= 0x3040 && cp <= 0x30ff) || (cp >= 0x31f0 && cp <= 0x31ff) ||
    (cp >= 0xff66 && cp <= 0xff9f) || (cp >= 0xac00 && cp <= 0xd7a3)
  );
}

const WHITE = /\p{White_Space}/u;
const WORDY = /[\p{Alphabetic}\p{N}]/u;

export function countWords(text: string): Tally {
  let cjk = 0;
  let other = 0;
  let run = false;
  let wordy = false;
  const end = () => {
    if (run && wordy) other++;
    run = false;
    wordy = false;
  };
  for (const char of text) {
    const cp = char.codePointAt(0)!;
    if (isCjk(cp)) {
      end();
      cjk++;
    } else if (WHITE.test(char)) end();
    else {
      run = true;
      if (!wordy && WORDY.test(char)) wordy = true;
    }
  }
  end();
  return { cjk, other: other + thaiBreaks(text).length };
}
