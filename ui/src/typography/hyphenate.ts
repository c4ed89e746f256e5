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
// Each letter's lower case, the first character of its full lower-case form, as asked.
// Below U+3000 a table holds them (0 for not yet asked).
const LOWERED = new Map<number, number>();
const NEAR = 0x3000;
const NEAR_LOWERED = new Int32Array(NEAR);
// A trie node with this many children or more looks them up in a table.
const WIDE = 6;
// The numbers kept per trie node, and how its digit count and table place are packed.
const NODE = 4;
const DIGIT_BITS = 6;
const DIGIT_MASK = (1 << DIGIT_BITS) - 1;
const RIGHT_APOSTROPHE = 0x2019;

const isApostrophe = (c: number) => c === APOSTROPHE || c === RIGHT_APOSTROPHE;

/** A node of the patterns' trie while it is built: the digits of the pattern ending here, and the letters going on. */
interface TrieNode {
  next: Map<number, TrieNode> | null;
  values: Uint8Array | null;
}

function splitAtSpace(text: string): string[] {
  return text.split(/\p{White_Space}+/u).filter((piece) => piece !== "");
}

// Scratch room for one word's lowered letters, its padded letter numbers and values,
// grown for a longer word: breaking a word allocates nothing but its points.
let lowerScratch = new Int32Array(64);
let letterScratch = new Int32Array(66);
let valueScratch = new Uint8Array(67);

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
  // The patterns as a trie in two flat arrays, each node's data side by side so a
  // step of the walk reads one place: per node its first edge, its edge count, its
  // pattern's first digit and, packed, its digit count and the place of its table
  // of children when it has many; per edge its letter's number and its node.
  private readonly nodes: Int32Array;
  private readonly edges: Int32Array;
  private readonly wideChildren: Int32Array;
  private readonly digits: Uint8Array;
  // The patterns' letters numbered from 1 (0 for any other) and a hash of each
  // exception word, so most words never build a key to look up.
  private readonly alphabet = new Map<number, number>();
  // The same numbers read from a table for the letters below U+3000.
  private readonly nearAlphabet = new Uint16Array(NEAR);
  private readonly exceptionHashes = new Set<number>();

  constructor(set: PatternSet, turkish: boolean) {
    this.left = set.left;
    this.right = set.right;
    this.turkish = turkish;
    this.elides = set.patterns.includes("'");
    const root: TrieNode = { next: null, values: null };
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
      let node = root;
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

    // Flattened breadth first, so that node 0 is the root.
    const order: TrieNode[] = [root];
    for (let k = 0; k < order.length; k++) for (const child of order[k]!.next?.values() ?? []) order.push(child);
    const index = new Map(order.map((node, k) => [node, k]));
    for (const node of order) for (const letter of node.next?.keys() ?? []) this.alphabet.set(letter, 0);
    [...this.alphabet.keys()].sort((a, b) => a - b).forEach((letter, k) => this.alphabet.set(letter, k + 1));
    for (const [letter, number] of this.alphabet) if (letter < NEAR) this.nearAlphabet[letter] = number;
    const count = order.length;
    const width = this.alphabet.size + 1;
    this.nodes = new Int32Array(NODE * count);
    this.edges = new Int32Array(2 * (count - 1));
    const digitRuns: Uint8Array[] = [];
    const wide: [number, [number, number][]][] = [];
    let edges = 0;
    let digitTotal = 0;
    order.forEach((node, k) => {
      const children = [...(node.next ?? new Map<number, TrieNode>())]
        .map(([letter, child]): [number, number] => [this.alphabet.get(letter)!, index.get(child)!])
        .sort((a, b) => a[0] - b[0]);
      this.nodes[NODE * k] = edges;
      this.nodes[NODE * k + 1] = children.length;
      for (const [letter, child] of children) {
        this.edges[2 * edges] = letter;
        this.edges[2 * edges++ + 1] = child;
      }
      let packed = 0;
      if (node.values) {
        this.nodes[NODE * k + 2] = digitTotal;
        packed = node.values.length;
        digitRuns.push(node.values);
        digitTotal += node.values.length;
      }
      // The root and every node of many children find a child by a table look-up.
      if (k === 0 || children.length >= WIDE) {
        packed |= (wide.length * width + 1) << DIGIT_BITS;
        wide.push([k, children]);
      }
      this.nodes[NODE * k + 3] = packed;
    });
    this.wideChildren = new Int32Array(width * wide.length).fill(-1);
    wide.forEach(([, children], w) => {
      for (const [letter, child] of children) this.wideChildren[w * width + letter] = child;
    });
    this.digits = new Uint8Array(digitTotal);
    let at = 0;
    for (const run of digitRuns) {
      this.digits.set(run, at);
      at += run.length;
    }
    for (const word of this.exceptions.keys()) {
      const letters = [...word].map((char) => char.codePointAt(0)!);
      this.exceptionHashes.add(hashOf(letters, 0, letters.length));
    }
  }

  /** The break points of a word of letters and apostrophes, as counts of code points before each. */
  points(word: string): number[] {
    if (lowerScratch.length < word.length) lowerScratch = new Int32Array(2 * word.length);
    const lower = lowerScratch;
    let n = 0;
    for (let k = 0; k < word.length; k++) {
      const c = word.codePointAt(k)!;
      if (c > 0xffff) k++;
      lower[n++] = this.lowered(c);
    }
    const points: number[] = [];
    if (this.elides) {
      this.liang(lower, 0, n, points);
      return points;
    }
    // A set without apostrophes breaks each part between them on its own.
    let part = 0;
    for (;;) {
      let end = part;
      while (end < n && lower[end] !== APOSTROPHE) end++;
      this.liang(lower, part, end, points);
      if (end === n) break;
      part = end + 1;
    }
    return points;
  }

  private lowered(c: number): number {
    if (c < 0x80) return c >= 0x41 && c <= 0x5a ? (this.turkish && c === 0x49 ? 0x131 : c + 32) : c;
    if (isApostrophe(c)) return APOSTROPHE;
    if (this.turkish && c === 0x130) return 0x69;
    if (c < NEAR) {
      const known = NEAR_LOWERED[c]!;
      return known !== 0 ? known : (NEAR_LOWERED[c] = String.fromCodePoint(c).toLowerCase().codePointAt(0)!);
    }
    let lowered = LOWERED.get(c);
    if (lowered === undefined) LOWERED.set(c, (lowered = String.fromCodePoint(c).toLowerCase().codePointAt(0)!));
    return lowered;
  }

  // Adds to `out` Liang's points of the lowered letters from..to, counted from the
  // text's start, within the set's minima and never beside an apostrophe.
  private liang(lower: Int32Array, from: number, to: number, out: number[]): void {
    const n = to - from;
    if (n < this.left + this.right) return;
    const low = Math.max(this.left, 1);
    const high = n - Math.max(this.right, 1);
    const fits = (p: number) => p >= low && p <= high && !isApostrophe(lower[from + p - 1]!) && !isApostrophe(lower[from + p]!);
    const listed = this.exceptionHashes.has(hashOf(lower, from, to)) ? this.exceptions.get(String.fromCodePoint(...lower.subarray(from, to))) : undefined;
    if (listed) {
      for (const p of listed) if (fits(p)) out.push(from + p);
      return;
    }
    if (letterScratch.length < n + 2) {
      letterScratch = new Int32Array(2 * n + 2);
      valueScratch = new Uint8Array(2 * n + 3);
    }
    const letters = letterScratch;
    const values = valueScratch;
    const near = this.nearAlphabet;
    const dot = near[0x2e]!;
    letters[0] = dot;
    for (let k = 0; k < n; k++) {
      const c = lower[from + k]!;
      letters[k + 1] = c < NEAR ? near[c]! : (this.alphabet.get(c) ?? 0);
    }
    letters[n + 1] = dot;
    values.fill(0, 0, n + 3);
    const { digits, nodes, edges, wideChildren } = this;
    for (let s = 0; s <= n + 1; s++) {
      const last = Math.min(s + this.longest, n + 2);
      let node = letters[s] === 0 ? -1 : wideChildren[letters[s]!]!;
      for (let e = s; node >= 0; ) {
        const at = NODE * node;
        const packed = nodes[at + 3]!;
        const count = packed & DIGIT_MASK;
        if (count > 0) {
          const first = nodes[at + 2]!;
          for (let k = 0; k < count; k++) if (digits[first + k]! > values[s + k]!) values[s + k] = digits[first + k]!;
        }
        if (++e >= last) break;
        const letter = letters[e]!;
        if (letter === 0) break;
        const table = packed >> DIGIT_BITS;
        if (table > 0) {
          node = wideChildren[table - 1 + letter]!;
          continue;
        }
        // A few children, in letter order: a walk finds one.
        let next = -1;
        for (let x = 2 * nodes[at]!, end = x + 2 * nodes[at + 1]!; x < end; x += 2) {
          const found = edges[x]!;
          if (found >= letter) {
            if (found === letter) next = edges[x + 1]!;
            break;
          }
        }
        node = next;
      }
    }
    for (let p = low; p <= high; p++) if ((values[p + 1]! & 1) === 1 && fits(p)) out.push(from + p);
  }
}

/** A hash of code points from..to, equal for equal runs. */
function hashOf(letters: ArrayLike<number>, from: number, to: number): number {
  let hash = 0x811c9dc5;
  for (let k = from; k < to; k++) hash = Math.imul(hash ^ letters[k]!, 0x01000193);
  return hash >>> 0;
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
  const out: number[] = [];
  // Prose repeats its words, and a word breaks the same way each time.
  const seen = new Map<string, number[]>();
  let waitingFrom = -1;
  let waitingTo = 0;
  const units = text.length;
  let k = 0;
  while (k < units) {
    let c = codePointAt(text, k, units);
    if (parts(c)) {
      // A word still waiting at a line's end is never broken.
      if (c === 0x0a) waitingFrom = -1;
      k++;
      continue;
    }
    const from = k;
    let letter = false;
    do {
      if (!letter && isAlphabetic(c)) letter = true;
      k += c > 0xffff ? 2 : 1;
      if (k >= units) break;
      c = codePointAt(text, k, units);
    } while (!parts(c));
    // A word without a letter is passed over.
    if (!letter) continue;
    if (waitingFrom >= 0) breakWord(text, waitingFrom, waitingTo, hyphenator, seen, out);
    waitingFrom = from;
    waitingTo = k;
  }
  return out;
}

// The code point at a UTF-16 offset; a lone surrogate stands for itself.
function codePointAt(text: string, k: number, units: number): number {
  const unit = text.charCodeAt(k);
  if (unit < 0xd800 || unit > 0xdbff || k + 1 >= units) return unit;
  const low = text.charCodeAt(k + 1);
  return low >= 0xdc00 && low <= 0xdfff ? ((unit - 0xd800) << 10) + (low - 0xdc00) + 0x10000 : unit;
}

// What parts words: white space, U+FFFC, en and em dashes (each one UTF-16 unit).
function parts(c: number): boolean {
  if (c > 0x20 && c < 0x7f) return false;
  return c === 0x2013 || c === 0x2014 || c === 0xfffc || isSpace(c);
}

// Breaks one word found between two UTF-16 offsets of the text, when it may be broken:
// its core (less what is neither a letter nor a figure at either end) must be letters
// and apostrophes, and no capital after its first letter.
function breakWord(text: string, from: number, to: number, hyphenator: Hyphenator, seen: Map<string, number[]>, out: number[]): void {
  while (from < to) {
    const c = codePointAt(text, from, to);
    if (isWordy(c)) break;
    from += c > 0xffff ? 2 : 1;
  }
  while (to > from) {
    let last = to - 1;
    const unit = text.charCodeAt(last);
    if (unit >= 0xdc00 && unit <= 0xdfff && last > from) {
      const high = text.charCodeAt(last - 1);
      if (high >= 0xd800 && high <= 0xdbff) last--;
    }
    if (isWordy(codePointAt(text, last, to))) break;
    to = last;
  }
  let count = 0;
  let wide = false;
  for (let k = from; k < to; count++) {
    const c = codePointAt(text, k, to);
    if (c > 0xffff) {
      wide = true;
      k += 2;
    } else k++;
    if (isApostrophe(c)) continue;
    if (!isAlphabetic(c) || (count > 0 && isUppercase(c))) return;
  }
  if (count < hyphenator.left + hyphenator.right) return;
  const core = text.slice(from, to);
  let points = seen.get(core);
  if (!points) seen.set(core, (points = hyphenator.points(core)));
  if (!wide) {
    for (const p of points) out.push(from + p);
    return;
  }
  const { offsets } = codePoints(core);
  for (const p of points) out.push(from + offsets[p]!);
}
