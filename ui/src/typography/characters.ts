/**
 * What the typography rules know of a character, and a block's text as code
 * points. The classes are Unicode properties, never the locale, and the same
 * ones the engine's passes test: White_Space, Alphabetic, the Number
 * categories (Nd, Nl, No) and Uppercase. The rules work on code points, as
 * the engine does; every place they report is a UTF-16 offset, as the editor
 * counts.
 */

const SPACE = 1;
const ALPHABETIC = 2;
const NUMBER = 4;
const UPPERCASE = 8;
const KNOWN = 16;

const WHITE_SPACE_TEST = /^\p{White_Space}$/u;
const ALPHABETIC_TEST = /^\p{Alphabetic}$/u;
const NUMBER_TEST = /^\p{N}$/u;
const UPPERCASE_TEST = /^\p{Uppercase}$/u;

// Each code point is asked of the regular expressions once: prose repeats its
// characters, and a table look-up is what keeps a long block cheap.
const basic = new Uint8Array(0x10000);
const supplementary = new Map<number, number>();

function classify(cp: number): number {
  const char = String.fromCodePoint(cp);
  return (
    KNOWN |
    (WHITE_SPACE_TEST.test(char) ? SPACE : 0) |
    (ALPHABETIC_TEST.test(char) ? ALPHABETIC : 0) |
    (NUMBER_TEST.test(char) ? NUMBER : 0) |
    (UPPERCASE_TEST.test(char) ? UPPERCASE : 0)
  );
}

function classes(cp: number): number {
  if (cp < 0x10000) {
    let known = basic[cp]!;
    if (known === 0) basic[cp] = known = classify(cp);
    return known;
  }
  let known = supplementary.get(cp);
  if (known === undefined) supplementary.set(cp, (known = cp <= 0x10ffff ? classify(cp) : KNOWN));
  return known;
}

/** The White_Space property. A negative code point (the edge of a text) has none of these classes. */
export function isSpace(cp: number): boolean {
  return cp >= 0 && (classes(cp) & SPACE) !== 0;
}

/** The Alphabetic property. */
export function isAlphabetic(cp: number): boolean {
  return cp >= 0 && (classes(cp) & ALPHABETIC) !== 0;
}

/** A number of any kind: general category Nd, Nl or No. */
export function isNumber(cp: number): boolean {
  return cp >= 0 && (classes(cp) & NUMBER) !== 0;
}

/** Alphabetic or a number: what a word is made of. */
export function isWordy(cp: number): boolean {
  return cp >= 0 && (classes(cp) & (ALPHABETIC | NUMBER)) !== 0;
}

/** The Uppercase property. */
export function isUppercase(cp: number): boolean {
  return cp >= 0 && (classes(cp) & UPPERCASE) !== 0;
}

/** An ASCII digit, 0 to 9. */
export function isDigit(cp: number): boolean {
  return cp >= 0x30 && cp <= 0x39;
}

/**
 * A text as code points: `chars` holds one code point per character (a lone
 * surrogate stands for itself) and `offsets[i]` the UTF-16 offset of
 * character i, with one more entry for the end of the text.
 */
export interface CodePoints {
  chars: Int32Array;
  offsets: Int32Array;
  length: number;
}

/** The code points of a text and the UTF-16 offset of each. */
export function codePoints(text: string): CodePoints {
  const units = text.length;
  const chars = new Int32Array(units);
  const offsets = new Int32Array(units + 1);
  let n = 0;
  let k = 0;
  while (k < units) {
    const unit = text.charCodeAt(k);
    offsets[n] = k;
    if (unit >= 0xd800 && unit <= 0xdbff && k + 1 < units) {
      const low = text.charCodeAt(k + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        chars[n++] = ((unit - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
        k += 2;
        continue;
      }
    }
    chars[n++] = unit;
    k++;
  }
  offsets[n] = units;
  return { chars: chars.subarray(0, n), offsets: offsets.subarray(0, n + 1), length: n };
}

/**
 * A text's code points read in place, for rules that look at a few characters
 * around their places: a text without surrogates (nearly every text) is read
 * unit by unit straight from the string, with nothing copied.
 */
export class TextChars {
  /** The number of code points. */
  readonly length: number;
  /** Whether the text has surrogates, so that code points and UTF-16 offsets differ. */
  readonly wide: boolean;
  private readonly points: CodePoints | null;

  constructor(readonly text: string) {
    this.points = SURROGATE.test(text) ? codePoints(text) : null;
    this.wide = this.points !== null;
    this.length = this.points ? this.points.length : text.length;
  }

  /** The code point at index i, which must lie inside the text. */
  at(i: number): number {
    return this.points === null ? this.text.charCodeAt(i) : this.points.chars[i]!;
  }

  /** The UTF-16 offset of code point i (the text's length for the end). */
  offset(i: number): number {
    return this.points === null ? i : this.points.offsets[i]!;
  }

  /** The code point index of a UTF-16 offset that starts a character. */
  index(offset: number): number {
    if (this.points === null) return offset;
    const offsets = this.points.offsets;
    let low = 0;
    let high = this.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (offsets[middle]! < offset) low = middle + 1;
      else high = middle;
    }
    return low;
  }
}

const SURROGATE = /[\ud800-\udfff]/;
