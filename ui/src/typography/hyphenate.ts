/**
 * Where the writing view lets a line break inside a word: the soft-hyphen
 * points the engine inserts into exported text, by the same eight pattern sets
 * (Liang's patterns, exceptions and minima of the TeX hyphenation collection)
 * and the same word rules. Each set is a separate chunk of the front end,
 * loaded the first time a language asks for it and kept for the page's life;
 * nothing is loaded at start and nothing is fetched from outside.
 */
import { codePoints, isAlphabetic, isSpace, isUppercase, isWordy } from "./characters";
import { languageRules } from "./languages";

/** One pattern-set file as the build writes it. */
export interface PatternSet {
  source: string;
  copyright: string;
  licence: string;
  notice: string;
  left: number;
  right: number;
  patterns: string;
  exceptions: string;
}

type SetModule = { default: PatternSet };

// One import per set, each its own chunk: the files are made at build time beside the
// engine's (never kept in the repository), and an ordinary relative import reaches them
// in the bundler, in the tests and in a plain bundle for Node alike.
const LOADERS: Readonly<Record<string, () => Promise<SetModule>>> = {
  "de-1996": () => import("../../../build/generated/typography/de-1996.json") as Promise<SetModule>,
  "en-gb": () => import("../../../build/generated/typography/en-gb.json") as Promise<SetModule>,
  "en-us": () => import("../../../build/generated/typography/en-us.json") as Promise<SetModule>,
  es: () => import("../../../build/generated/typography/es.json") as Promise<SetModule>,
  fr: () => import("../../../build/generated/typography/fr.json") as Promise<SetModule>,
  pt: () => import("../../../build/generated/typography/pt.json") as Promise<SetModule>,
  ru: () => import("../../../build/generated/typography/ru.json") as Promise<SetModule>,
  tr: () => import("../../../build/generated/typography/tr.json") as Promise<SetModule>,
};

/** The names of the built-in sets, for the licences of the settings view. */
export const patternSets: readonly string[] = Object.keys(LOADERS);

/** A set's file, loaded on first need (the settings view reads its licence from here). */
export function patternSet(name: string): Promise<PatternSet> {
  const load = Object.hasOwn(LOADERS, name) ? LOADERS[name] : undefined;
  if (!load) return Promise.reject(new Error(`no pattern set ${name}`));
  return load().then((module) => module.default);
}

const APOSTROPHE = 0x27;
const RIGHT_APOSTROPHE = 0x2019;
const LINE_FEED = 0x0a;

const isApostrophe = (c: number) => c === APOSTROPHE || c === RIGHT_APOSTROPHE;
const isParting = (c: number) => c === 0x2013 || c === 0x2014 || c === 0xfffc || isSpace(c);

/** A node of the patterns' trie: the digits of the pattern ending here, and the letters going on. */
interface TrieNode {
  next: Map<number, TrieNode> | null;
  values: Uint8Array | null;
}

function splitAtSpace(text: string): string[] {
  return text.split(/\p{White_Space}+/u).filter((piece) => piece !== "");
}

/**
 * One parsed pattern set: `points` breaks a word as the engine's hyphenation does,
 * point for point.
 */
export class Hyphenator {
  /** Pattern letters ("." for a word's edge) to the digit before each letter and after the last. */
  readonly patterns = new Map<string, Uint8Array>();
  /** An exception word without its hyphens to the number of letters before each. */
  readonly exceptions = new Map<string, number[]>();
  readonly longest: number;
  readonly left: number;
  readonly right: number;
  /** The patterns hold apostrophes: words are matched whole, apostrophes included. */
  readonly elides: boolean;
  /** Turkish lowering of I and İ. */
  readonly turkish: boolean;
  private readonly root: TrieNode = { next: null, values: null };

  constructor(set: PatternSet, turkish: boolean) {
    this.left = set.left;
    this.right = set.right;
    this.turkish = turkish;
    this.elides = set.patterns.includes("'");
    let longest = 0;
    for (const pattern of splitAtSpace(set.patterns)) {
      const letters: number[] = [];
      const values = [0];
      for (const char of pattern) {
        const c = char.codePointAt(0)!;
        if (c >= 0x30 && c <= 0x39) values[values.length - 1] = c - 0x30;
        else {
          letters.push(c);
          values.push(0);
        }
      }
      longest = Math.max(longest, letters.length);
      const digits = Uint8Array.from(values);
      this.patterns.set(String.fromCodePoint(...letters), digits);
      let node = this.root;
      for (const c of letters) {
        node.next ??= new Map();
        let child = node.next.get(c);
        if (!child) node.next.set(c, (child = { next: null, values: null }));
        node = child;
      }
      node.values = digits;
    }
    this.longest = longest;
    for (const word of splitAtSpace(set.exceptions)) {
      let letters = "";
      const points: number[] = [];
      let count = 0;
      for (const char of word) {
        if (char === "-") points.push(count);
        else {
          letters += char;
          count++;
        }
      }
      this.exceptions.set(letters, points);
    }
  }

  /** The break points of a word of letters and apostrophes, as counts of code points before each. */
  points(word: string): number[] {
    const lower: number[] = [];
    for (const char of word) lower.push(this.lowered(char.codePointAt(0)!));
    if (this.elides) return this.liang(lower);
    const points: number[] = [];
    let part = 0;
    // A set without apostrophes breaks each part between them on its own.
    for (;;) {
      const apostrophe = lower.indexOf(APOSTROPHE, part);
      const end = apostrophe < 0 ? lower.length : apostrophe;
      for (const p of this.liang(lower.slice(part, end))) points.push(part + p);
      if (apostrophe < 0) break;
      part = apostrophe + 1;
    }
    return points;
  }

  private lowered(c: number): number {
    if (isApostrophe(c)) return APOSTROPHE;
    if (this.turkish) {
      if (c === 0x49) return 0x131;
      if (c === 0x130) return 0x69;
    }
    if (c < 0x80) return c >= 0x41 && c <= 0x5a ? c + 32 : c;
    return String.fromCodePoint(c).toLowerCase().codePointAt(0)!;
  }

  // Liang's points of a run of lowered letters, within the set's minima.
  private liang(letters: number[]): number[] {
    const n = letters.length;
    if (n < this.left + this.right) return [];
    let candidates: number[] = [];
    const exception = this.exceptions.get(String.fromCodePoint(...letters));
    if (exception) candidates = exception;
    else {
      const padded = [0x2e, ...letters, 0x2e];
      const values = new Uint8Array(n + 3);
      for (let s = 0; s <= n + 1; s++) {
        const last = Math.min(s + this.longest, n + 2);
        let node: TrieNode | undefined = this.root;
        for (let e = s; e < last; e++) {
          node = node.next?.get(padded[e]!);
          if (!node) break;
          const digits = node.values;
          if (digits) for (let k = 0; k < digits.length; k++) if (digits[k]! > values[s + k]!) values[s + k] = digits[k]!;
        }
      }
      for (let p = 1; p < n; p++) if (values[p + 1]! % 2 === 1) candidates.push(p);
    }
    const points: number[] = [];
    for (const p of candidates) {
      if (p < this.left || p + this.right > n || p <= 0 || p >= n) continue;
      if (isApostrophe(letters[p - 1]!) || isApostrophe(letters[p]!)) continue;
      points.push(p);
    }
    return points;
  }
}

// A set's Hyphenator once loaded, else the pending load; a load that failed stays pending
// for good, so its languages get no points and nothing is asked again.
const loaded = new Map<string, Hyphenator | Promise<Hyphenator | null>>();

function setOf(lang: string): string | null {
  const set = languageRules(lang)?.hyphenation;
  return set !== undefined && Object.hasOwn(LOADERS, set) ? set : null;
}

/**
 * The Hyphenator of the tag's language, loading its set on the first call: every
 * later call for a tag naming the same set gets the same load or Hyphenator.
 * Resolves at once to nothing for a language without a set.
 */
export function ready(lang: string): Promise<Hyphenator | null> {
  const set = setOf(lang);
  if (set === null) return Promise.resolve(null);
  const known = loaded.get(set);
  if (known instanceof Hyphenator) return Promise.resolve(known);
  if (known) return known;
  const pending = patternSet(set).then(
    (file) => {
      const made = new Hyphenator(file, set === "tr");
      loaded.set(set, made);
      return made;
    },
    () => null,
  );
  loaded.set(set, pending);
  return pending;
}

/** The Hyphenator of the tag's language when its set has been loaded; nothing before (or while it loads). */
export function hyphenator(lang: string): Hyphenator | null {
  const set = setOf(lang);
  const known = set === null ? undefined : loaded.get(set);
  return known instanceof Hyphenator ? known : null;
}

/**
 * The UTF-16 offsets of the characters of a block's text before which a soft
 * hyphen may go. The last word of the text and of each line is never broken, nor
 * a word in capitals or holding figures, hyphens or other signs.
 */
export function softHyphens(text: string, hyphenator: Hyphenator): number[] {
  const { chars, offsets } = codePoints(text);
  const n = chars.length;
  const out: number[] = [];
  // Prose repeats its words, and a word breaks the same way each time.
  const seen = new Map<string, number[]>();
  let waiting = false;
  let waitingFrom = 0;
  let waitingTo = 0;
  let i = 0;
  while (i < n) {
    const c = chars[i]!;
    if (isParting(c)) {
      if (c === LINE_FEED) waiting = false;
      i++;
      continue;
    }
    const from = i;
    let letter = false;
    while (i < n && !isParting(chars[i]!)) {
      if (!letter && isAlphabetic(chars[i]!)) letter = true;
      i++;
    }
    if (!letter) continue;
    if (waiting) breakWord(text, chars, offsets, waitingFrom, waitingTo, hyphenator, seen, out);
    waiting = true;
    waitingFrom = from;
    waitingTo = i;
  }
  return out;
}

function breakWord(text: string, chars: Int32Array, offsets: Int32Array, from: number, to: number, hyphenator: Hyphenator,
  seen: Map<string, number[]>, out: number[]): void {
  while (from < to && !isWordy(chars[from]!)) from++;
  while (to > from && !isWordy(chars[to - 1]!)) to--;
  if (to - from < hyphenator.left + hyphenator.right) return;
  for (let k = from; k < to; k++) {
    const c = chars[k]!;
    if (!isAlphabetic(c) && !isApostrophe(c)) return;
    if (k > from && isUppercase(c)) return;
  }
  const core = text.slice(offsets[from], offsets[to]);
  let points = seen.get(core);
  if (!points) seen.set(core, (points = hyphenator.points(core)));
  for (const p of points) out.push(offsets[from + p]!);
}
