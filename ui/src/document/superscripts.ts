/**
 * What the writing view sets raised: French ordinals (1er, 2e, XIXe), the
 * abbreviations Mme, Mlle, Dr and their plurals, and the numero sign (n°),
 * span for span the same as the engine raises in exported pages.
 */
import { codePoints, isAlphabetic, isWordy } from "../typography/characters";
import type { Superscripts } from "../typography/languages";
import { address, type Typeset } from "./quotes";

const MASCULINE_ORDINAL = 0xba;
const DEGREE_SIGN = 0xb0;
const ROMAN = /^M{0,3}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})$/;
const ROMAN_CAPITALS = new Set([0x49, 0x56, 0x58, 0x4c, 0x43, 0x44, 0x4d]);
const LONE_ROMAN = new Set(["C", "D", "L", "M"]);

const isAsciiDigit = (c: number) => c >= 0x30 && c <= 0x39;

/**
 * The raised spans of a block's text, in text order and UTF-16 offsets. `show` is
 * the span's own characters for an ordinal or abbreviation, and `numero` (with
 * "s" for a plural) for the numero sign.
 */
export function superscripts(text: string, rules: Superscripts): Typeset[] {
  const { chars, offsets } = codePoints(text);
  const n = chars.length;
  const spans: Typeset[] = [];
  const raise = (from: number, to: number, show: string) => spans.push({ from: offsets[from]!, to: offsets[to]!, show });
  let i = 0;
  while (i < n) {
    if ((i > 0 && isWordy(chars[i - 1]!)) || !isWordy(chars[i]!)) {
      i++;
      continue;
    }
    const skipped = address(chars, i);
    if (skipped > 0) {
      i += skipped;
      continue;
    }
    const c = chars[i]!;
    if ((c === 0x6e || c === 0x4e) && i + 1 < n && (chars[i + 1] === MASCULINE_ORDINAL || chars[i + 1] === DEGREE_SIGN)) {
      const sign = i + 1;
      let end = 0;
      let show = rules.numero;
      if (sign + 1 === n) end = sign + 1;
      else if (chars[sign + 1] === 0x73) {
        if (!(sign + 2 < n && isWordy(chars[sign + 2]!))) {
          end = sign + 2;
          show += "s";
        }
      } else if (!isAlphabetic(chars[sign + 1]!)) end = sign + 1;
      if (end > 0) {
        raise(sign, end, show);
        i = end;
      } else i = sign + 1;
      continue;
    }
    let end = i;
    while (end < n && isWordy(chars[end]!)) end++;
    const start = i;
    i = end;
    const word = text.slice(offsets[start], offsets[end]);
    if (rules.abbreviations.includes(word)) {
      if (end - start > 1) raise(start + 1, end, text.slice(offsets[start + 1], offsets[end]));
      continue;
    }
    let digits = start;
    if (isAsciiDigit(chars[start]!)) while (digits < end && isAsciiDigit(chars[digits]!)) digits++;
    else if (isAlphabetic(chars[start]!)) while (digits < end && ROMAN_CAPITALS.has(chars[digits]!)) digits++;
    if (digits === start || digits === end) continue;
    const number = text.slice(offsets[start], offsets[digits]);
    const suffix = text.slice(offsets[digits], offsets[end]);
    if (!/^[a-z]+$/.test(suffix)) continue;
    if (ROMAN_CAPITALS.has(chars[start]!) && (LONE_ROMAN.has(number) || !ROMAN.test(number))) continue;
    const raised = rules.suffixes.includes(suffix) || ((number === "1" || number === "I") && rules.first.includes(suffix)) ||
      (number === "2" && rules.second.includes(suffix));
    if (raised) raise(digits, end, suffix);
  }
  return spans;
}
