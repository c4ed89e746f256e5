/**
 * Ruby read the way the export reads it, so the writing view sets a reading
 * exactly where an exported page sets one: ｜親文字《ルビ》 or |親文字《ルビ》 with a
 * bar, 漢字《かんじ》 after a run of kanji, and the braced {親文字|ルビ} or mono
 * {親文字|おや|も|じ}; a bar before 《 keeps it from opening a ruby. Web and mail
 * addresses are never read. Copies write a run with its rubies as HTML or as
 * plain text, as the export does.
 */
import { codePoints, isWordy } from "../typography/characters";
import { address } from "./quotes";

/** One ruby of a run, in UTF-16 offsets: the markup's extent, the base's, and its readings. */
export interface Ruby {
  from: number;
  to: number;
  baseFrom: number;
  baseTo: number;
  /** One reading for the whole base, one per base character, or none for an escaping bar. */
  readings: string[];
}

/** A base or reading between 《》 holds at most this many characters. */
export const LONGEST = 20;
/** Braced markup holds at most this many characters between its braces. */
export const LONGEST_BRACED = 100;
/** What an address is overwritten with before a run is read. */
export const HIDDEN = 0xfffc;
/** A character after which no address starts: Alphabetic or a number. */
export const WORDY: (cp: number) => boolean = isWordy;
/** The full-width and the ASCII vertical line. */
export const BARS: readonly number[] = [0xff5c, 0x7c];
/** The characters that count as kanji for a base without a bar, as closed ranges. */
export const KANJI: readonly (readonly [number, number])[] = [
  [0x2e80, 0x2e99], [0x2e9b, 0x2ef3], [0x2f00, 0x2fd5], [0x3005, 0x3007], [0x3021, 0x3029], [0x3038, 0x303b],
  [0x30f6, 0x30f6], [0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xf900, 0xfad9], [0x20000, 0x323af],
];

const OPEN = 0x300a;
const CLOSE = 0x300b;
const LINE_FEED = 0x0a;
const BRACE_OPEN = 0x7b;
const BRACE_CLOSE = 0x7d;
const ASCII_BAR = 0x7c;

const isBar = (c: number) => c === 0xff5c || c === ASCII_BAR;
const isKanji = (c: number) => KANJI.some(([from, to]) => c >= from && c <= to);

export const fitsBase = (c: number) => !isBar(c) && c !== OPEN && c !== CLOSE && c !== LINE_FEED && c !== HIDDEN;
export const fitsReading = fitsBase;
export const fitsBraced = (c: number) => c !== BRACE_OPEN && c !== BRACE_CLOSE && c !== LINE_FEED && c !== HIDDEN;

/** Whether a character, possibly absent, is a kanji. */
export function kanji(char: string | undefined): boolean {
  return char !== undefined && char !== "" && isKanji(char.codePointAt(0)!);
}

/**
 * Where the run beginning at `start` closes with `close`, every character before it
 * fitting: positions start to start + longest are looked at (never past the text);
 * −1 at the first character that does not fit, for an empty run, or for none.
 */
export function closing(chars: ArrayLike<number>, start: number, close: number, fits: (c: number) => boolean, longest: number): number {
  const last = Math.min(start + longest, chars.length - 1);
  for (let at = start; at <= last; at++) {
    const c = chars[at]!;
    if (c === close) return at > start ? at : -1;
    if (!fits(c)) return -1;
  }
  return -1;
}

/** A ruby in code-point indexes, its readings as texts. */
interface Found {
  from: number;
  to: number;
  baseFrom: number;
  baseTo: number;
  readings: string[];
}

function hideAddresses(chars: Int32Array): Int32Array {
  const hidden = Int32Array.from(chars);
  let p = 0;
  while (p < hidden.length) {
    const length = p === 0 || !isWordy(hidden[p - 1]!) ? address(hidden, p) : 0;
    if (length === 0) {
      p++;
      continue;
    }
    hidden.fill(HIDDEN, p, p + length);
    p += length;
  }
  return hidden;
}

const NO_OFFSETS = new Int32Array(0);

function read(text: string): { found: Found[]; offsets: Int32Array } {
  const found: Found[] = [];
  // A run without a bar, a brace or 《 holds no ruby: nothing is read, and no offsets are wanted.
  if (!/[《|｜{]/.test(text)) return { found, offsets: NO_OFFSETS };
  const { chars: typed, offsets } = codePoints(text);
  const chars = hideAddresses(typed);
  const slice = (from: number, to: number) => text.slice(offsets[from], offsets[to]);
  const n = chars.length;
  let taken = 0;
  let p = 0;
  while (p < n) {
    const c = chars[p]!;
    let ruby: Found | null = null;
    if (isBar(c)) {
      if (p + 1 < n && chars[p + 1] === OPEN) {
        found.push({ from: p, to: p + 1, baseFrom: p + 1, baseTo: p + 1, readings: [] });
        taken = p + 1;
        p++;
        continue;
      }
      const open = closing(chars, p + 1, OPEN, fitsBase, LONGEST);
      const close = open < 0 ? -1 : closing(chars, open + 1, CLOSE, fitsReading, LONGEST);
      if (close >= 0) ruby = { from: p, to: close + 1, baseFrom: p + 1, baseTo: open, readings: [slice(open + 1, close)] };
    } else if (c === BRACE_OPEN) {
      const close = closing(chars, p + 1, BRACE_CLOSE, fitsBraced, LONGEST_BRACED);
      if (close >= 0) ruby = braced(chars, p, close, slice);
    } else if (c === OPEN && p > 0 && p - 1 >= taken && isKanji(chars[p - 1]!)) {
      const close = closing(chars, p + 1, CLOSE, fitsReading, LONGEST);
      if (close >= 0) {
        let start = p - 1;
        while (start > taken && isKanji(chars[start - 1]!)) start--;
        ruby = { from: start, to: close + 1, baseFrom: start, baseTo: p, readings: [slice(p + 1, close)] };
      }
    }
    if (!ruby) {
      p++;
      continue;
    }
    taken = p = ruby.to;
    found.push(ruby);
  }
  return { found, offsets };
}

// {base|reading…}: a non-empty base and non-empty readings, one per base character when
// they number as many, else joined into one.
function braced(chars: Int32Array, p: number, close: number, slice: (from: number, to: number) => string): Found | null {
  const bars: number[] = [];
  for (let at = p + 1; at < close; at++) if (chars[at] === ASCII_BAR) bars.push(at);
  if (bars.length === 0 || bars[0] === p + 1) return null;
  const edges = [p, ...bars, close];
  const readings: string[] = [];
  for (let k = 1; k + 1 < edges.length; k++) {
    if (edges[k + 1]! === edges[k]! + 1) return null;
    readings.push(slice(edges[k]! + 1, edges[k + 1]!));
  }
  const base = bars[0]! - (p + 1);
  return {
    from: p,
    to: close + 1,
    baseFrom: p + 1,
    baseTo: p + 1 + base,
    readings: readings.length === base ? readings : [readings.join("")],
  };
}

/** Every ruby of a run's text, in order and never overlapping. */
export function rubies(text: string): Ruby[] {
  const { found, offsets } = read(text);
  return found.map((ruby) => ({
    from: offsets[ruby.from]!,
    to: offsets[ruby.to]!,
    baseFrom: offsets[ruby.baseFrom]!,
    baseTo: offsets[ruby.baseTo]!,
    readings: ruby.readings,
  }));
}

/** The run with each ruby written 親文字（ルビ）; an escaping bar disappears. */
export function rubyPlain(text: string): string {
  let out = "";
  let copied = 0;
  for (const ruby of rubies(text)) {
    out += text.slice(copied, ruby.from) + text.slice(ruby.baseFrom, ruby.baseTo);
    if (ruby.readings.length > 0) out += `（${ruby.readings.join("")}）`;
    copied = ruby.to;
  }
  return out + text.slice(copied);
}

const SPECIAL = /[&<>"]/;

function escaped(text: string): string {
  if (!SPECIAL.test(text)) return text;
  return text.replace(/[&<>"]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&quot;"));
}

const reading = (text: string) => `<rp>（</rp><rt>${escaped(text)}</rt><rp>）</rp>`;

/** The run as HTML, each ruby a `<ruby>` element and the rest escaped: what an exported page holds. */
export function rubyHtml(text: string): string {
  let out = "";
  let copied = 0;
  for (const ruby of rubies(text)) {
    out += escaped(text.slice(copied, ruby.from));
    copied = ruby.to;
    if (ruby.readings.length === 0) continue;
    out += "<ruby>";
    if (ruby.readings.length === 1) out += escaped(text.slice(ruby.baseFrom, ruby.baseTo)) + reading(ruby.readings[0]!);
    else {
      const base = [...text.slice(ruby.baseFrom, ruby.baseTo)];
      ruby.readings.forEach((r, k) => (out += escaped(base[k]!) + reading(r)));
    }
    out += "</ruby>";
  }
  return out + escaped(text.slice(copied));
}
