/**
 * Typed punctuation drawn as a typesetter sets it, run for run the same as the
 * engine's punctuation pass writes exported pages and Word documents: curly
 * quotes and apostrophes, dashes, the ellipsis, and what each language adds
 * (French spaces before punctuation, German ranges and abbreviations, Russian
 * unbreakable spaces, dialogue dashes, Spanish opening marks, Hebrew geresh and
 * gershayim). The rules read one block's text alone; a code span, formula or
 * picture stands in it as U+FFFC and a line break as U+000A. Nothing is ever
 * written into the file: the writing view paints each run over the typed text.
 */
import { TextChars, isAlphabetic, isDigit, isSpace, isWordy } from "../typography/characters";
import { languageRules, languageTags, type LanguageRules } from "../typography/languages";

/** The quotation marks of one rules record, and the record itself. */
export interface QuoteMarks {
  double: readonly [string, string];
  single: readonly [string, string];
  /** Whether a space is set inside double quotes (French). */
  spaced: boolean;
  rules: LanguageRules;
}

/** One drawn run: the block text between `from` and `to` (UTF-16 offsets) is shown as `show`. */
export interface Typeset {
  from: number;
  to: number;
  show: string;
}

export interface TypesetOptions {
  /** Spanish opening marks where the writer left them out; on unless false. */
  inverted?: boolean;
}

const marksOfRules = new WeakMap<LanguageRules, QuoteMarks>();

function marksOf(rules: LanguageRules): QuoteMarks | null {
  if (!rules.quotes) return null;
  let marks = marksOfRules.get(rules);
  if (!marks) {
    const { double, single, inside } = rules.quotes;
    marks = Object.freeze({ double, single, spaced: inside !== "", rules });
    marksOfRules.set(rules, marks);
  }
  return marks;
}

/** The quotation marks of a tag, or nothing when it has no rules or its rules set no quotes (CJK, Thai). */
export function quoteMarks(lang: string): QuoteMarks | null {
  const rules = languageRules(lang);
  return rules ? marksOf(rules) : null;
}

/** The marks of each language of the table that sets quotes, by its base subtag. */
export const QUOTE_MARKS: Readonly<Record<string, QuoteMarks>> = Object.freeze(
  Object.fromEntries(languageTags.flatMap((tag) => {
    const marks = quoteMarks(tag);
    return marks ? [[tag, marks]] : [];
  })),
);

// Stands for a neighbour beyond either end of the text: no class holds it.
const NOTHING = -1;
const OBJECT = 0xfffc;
const EM_DASH = 0x2014;
const NARROW_SPACE = "\u202f";

const cp = (s: string) => s.codePointAt(0)!;
const setOf = (chars: string) => new Set([...chars].map(cp));

// After these a straight quote opens.
const OPENERS = setOf("([{-\u2013\u2014");
// A language's space may follow these as it follows a word.
const CLOSERS = setOf(")]}\u00bb\u203a\u201d\u2019\"'\ufffc");
// A dialogue dash may be followed by these.
const QUOTED = setOf("\"'\u201c\u2018\u00ab\u2039\u201e\u201a");
// A Russian short word may be bound to a word that begins with these.
const LEADS = setOf("\"'\u201c\u2018\u00ab\u201e([");
// Closing characters passed over after a run of ? and !.
const AFTER_MARK = setOf("\"'\u00bb\u201d\u2019)]\u2026");
// What an address drops from its end.
const TRAILING = setOf(".,:;!?'*_~");
const ADDRESS_STARTS = setOf("fhmw");
const SCHEMES = ["https://", "http://", "ftp://", "mailto:", "www."].map((scheme) => [...scheme].map(cp));
const RUN_ENDS = setOf(",.;:");

const space = (c: number) => c !== NOTHING && isSpace(c);
const wordy = (c: number) => c !== NOTHING && isWordy(c);
const letter = (c: number) => c !== NOTHING && isAlphabetic(c);

/**
 * The length, in characters, of the web or mail address that starts at `index`
 * of the code points, or 0. An address runs from its scheme to the first space,
 * "<", ">", straight double quote or U+FFFC; trailing punctuation, and a ")" the
 * address does not open, are dropped, never into the scheme.
 */
export function address(chars: ArrayLike<number>, index: number, count = chars.length): number {
  return addressBy((k) => chars[k]!, count, index);
}

// The same over a reader of the code points, so a text need not be copied to be read.
function addressBy(read: (k: number) => number, count: number, index: number): number {
  if (index >= count || !ADDRESS_STARTS.has(read(index))) return 0;
  let prefix = 0;
  for (const scheme of SCHEMES) {
    if (count - index < scheme.length) continue;
    let k = 0;
    while (k < scheme.length && read(index + k) === scheme[k]) k++;
    if (k === scheme.length) {
      prefix = k;
      break;
    }
  }
  if (prefix === 0) return 0;
  let end = prefix;
  let opening = 0;
  let closing = 0;
  while (index + end < count) {
    const c = read(index + end);
    if (isSpace(c) || c === 0x3c || c === 0x3e || c === 0x22 || c === OBJECT) break;
    if (c === 0x28) opening++;
    else if (c === 0x29) closing++;
    end++;
  }
  while (end > prefix) {
    const c = read(index + end - 1);
    if (TRAILING.has(c)) {
      end--;
      continue;
    }
    if (c === 0x29 && closing > opening) {
      closing--;
      end--;
      continue;
    }
    break;
  }
  return end;
}

/** The rules as the scan reads them, with the characters at which a step can begin. */
interface Scan {
  doubleOpen: string;
  doubleClose: string;
  singleOpen: string;
  singleClose: string;
  inside: string;
  apostrophe: string;
  ellipsis: string;
  doubleDash: string;
  tripleDash: string;
  gershayim?: string;
  spaced?: string;
  range?: string;
  beforeEm?: string;
  spacedRun?: string;
  dialogue?: string;
  punctuation: Map<number, string>;
  abbreviations: Int32Array[];
  abbreviationSpace: string;
  triggers: Set<number>;
  /** Finds, in a text without surrogates, each character a step may begin at. */
  found: RegExp;
  binding?: {
    space: string;
    after: Set<string>;
    before: Set<string>;
    units: Int32Array[];
    thousands: boolean;
    longest: number;
  };
}

const scans = new WeakMap<QuoteMarks, Scan>();

/** A regular-expression class of the characters, less those of `without`. */
function classOf(chars: Set<number>, without = new Set<number>()): string {
  return [...chars].filter((c) => !without.has(c)).map((c) => `\\u{${c.toString(16)}}`).join("");
}

function scanOf(marks: QuoteMarks): Scan {
  let scan = scans.get(marks);
  if (scan) return scan;
  const rules = marks.rules;
  const { dashes } = rules;
  const triggers = setOf("fhmw-.\"'\u2014");
  // What only starts a step after a character that is no part of a word: addresses
  // and held abbreviations.
  const wordStarts = setOf("fhmw");
  const punctuation = new Map<number, string>();
  for (const [mark, room] of Object.entries(rules.punctuation ?? {})) {
    // A key is one character; anything else could never match one.
    if ([...mark].length !== 1) continue;
    punctuation.set(cp(mark), room);
    triggers.add(cp(mark));
  }
  const abbreviations: Int32Array[] = [];
  for (const word of rules.abbreviations?.words ?? []) {
    const chars = Int32Array.from([...word].map(cp));
    if (chars.length === 0) continue;
    const first = chars[0]!;
    // The first letter may be typed in either case.
    for (const start of first < 0x80 && letter(first) ? [first, first ^ 0x20] : [first]) {
      triggers.add(start);
      wordStarts.add(start);
    }
    abbreviations.push(chars);
  }
  let binding: Scan["binding"];
  if (rules.binding) {
    const { after, before, units } = rules.binding;
    binding = {
      space: rules.binding.space,
      after: new Set(after),
      before: new Set(before),
      units: units.map((unit) => Int32Array.from([...unit].map(cp))),
      thousands: rules.binding.thousands,
      // A lower-case form is never shorter than its word, so a word longer than every
      // listed one is never looked up.
      longest: Math.max(0, ...[...after, ...before].map((word) => [...word].length)),
    };
  }
  const always = new Set([...triggers].filter((c) => !wordStarts.has(c)));
  scan = {
    doubleOpen: marks.double[0],
    doubleClose: marks.double[1],
    singleOpen: marks.single[0],
    singleClose: marks.single[1],
    inside: marks.spaced ? rules.quotes?.inside || NARROW_SPACE : "",
    apostrophe: rules.apostrophe,
    ellipsis: rules.ellipsis,
    doubleDash: dashes.double,
    tripleDash: dashes.triple,
    gershayim: rules.gershayim,
    spaced: dashes.spaced,
    range: dashes.range,
    beforeEm: dashes.beforeEm,
    spacedRun: dashes.spacedRun,
    dialogue: dashes.dialogue,
    punctuation,
    abbreviations,
    abbreviationSpace: rules.abbreviations?.space ?? "",
    triggers,
    found: new RegExp(`(?<![\\p{Alphabetic}\\p{N}])[${classOf(wordStarts, always)}]|[${classOf(always)}]`, "gu"),
    binding,
  };
  scans.set(marks, scan);
  return scan;
}

/** A run while working, in character indexes. */
interface Run {
  at: number;
  end: number;
  show: string;
}

class Typesetter {
  private readonly runs: Run[] = [];
  private readonly addresses: [number, number][] = [];
  private doubleOpen = false;
  private singleOpen = false;
  private lastOpen = -1;
  private taken = 0;

  constructor(
    private readonly t: TextChars,
    private readonly scan: Scan,
    private readonly rules: LanguageRules,
  ) {}

  result(inverted: boolean): Run[] {
    const t = this.t;
    const n = t.length;
    if (t.wide) {
      let i = 0;
      while (i < n) i = this.scan.triggers.has(t.at(i)) ? this.step(i) : i + 1;
    } else {
      // Offsets are indexes here: the expression finds each character a step may begin at.
      const found = this.scan.found;
      found.lastIndex = 0;
      let match: RegExpExecArray | null;
      while ((match = found.exec(t.text)) !== null) found.lastIndex = this.step(match.index);
    }
    if (this.scan.binding) this.bind();
    if (inverted && this.rules.invertedMarks) this.invert();
    return this.runs;
  }

  private at(i: number): number {
    return i >= 0 && i < this.t.length ? this.t.at(i) : NOTHING;
  }

  private readonly readChar = (k: number) => this.t.at(k);

  /** The typed characters from..to as the text holds them. */
  private typed(from: number, to: number): string {
    return this.t.text.slice(this.t.offset(from), this.t.offset(to));
  }

  private draw(at: number, end: number, show: string): void {
    this.runs.push({ at, end, show });
    this.taken = end;
  }

  // The first step that applies at i; answers where the scan goes on.
  private step(i: number): number {
    const scan = this.scan;
    const c = this.t.at(i);
    const prev = this.at(i - 1);
    const prev2 = this.at(i - 2);
    const next = this.at(i + 1);
    const typedSpace = prev === 0x20 && i >= 2 && i - 1 >= this.taken && !space(prev2);
    const lineStart = scan.dialogue !== undefined && (prev === NOTHING || prev === 0x0a);

    if (!wordy(prev)) {
      const length = addressBy(this.readChar, this.t.length, i);
      if (length > 0) {
        this.addresses.push([i, i + length]);
        return i + length;
      }
      const held = this.abbreviationAt(i);
      if (held > 0) return i + held;
    }
    if (c === 0x2d || c === 0x2e) return this.runOf(i, c, prev, typedSpace, lineStart);
    if (c === EM_DASH) {
      if (lineStart && (wordy(next) || QUOTED.has(next))) {
        if (scan.dialogue !== "\u2014") this.draw(i, i + 1, scan.dialogue!);
        return i + 1;
      }
      if (scan.beforeEm !== undefined && typedSpace) {
        this.draw(i - 1, i + 1, scan.beforeEm + "\u2014");
        return i + 1;
      }
    }
    const room = scan.punctuation.get(c);
    if (room !== undefined && (next === NOTHING || (!wordy(next) && next !== 0x2f))) {
      const show = room + String.fromCodePoint(c);
      if (typedSpace && (wordy(prev2) || CLOSERS.has(prev2))) this.draw(i - 1, i + 1, show);
      else if (wordy(prev) || CLOSERS.has(prev)) this.draw(i, i + 1, show);
      return i + 1;
    }
    if (c === 0x22 && scan.gershayim !== undefined && wordy(prev) && wordy(next)) {
      this.draw(i, i + 1, scan.gershayim);
      return i + 1;
    }
    if (c === 0x22 || c === 0x27) this.quote(i, c, prev, next);
    return i + 1;
  }

  // The length of the held abbreviation matched at i (drawn), or 0.
  private abbreviationAt(i: number): number {
    const n = this.t.length;
    for (const word of this.scan.abbreviations) {
      if (n - i < word.length) continue;
      const first = this.t.at(i);
      const firstMatches = first === word[0] || (first < 0x80 && word[0]! < 0x80 && letter(first) && (first | 0x20) === (word[0]! | 0x20));
      if (!firstMatches) continue;
      let k = 1;
      while (k < word.length && this.t.at(i + k) === word[k]) k++;
      if (k < word.length || wordy(this.at(i + word.length))) continue;
      this.draw(i, i + word.length, this.typed(i, i + word.length).replaceAll(" ", this.scan.abbreviationSpace));
      return word.length;
    }
    return 0;
  }

  // Full stops and hyphens: the whole run of them is read at once.
  private runOf(i: number, c: number, prev: number, typedSpace: boolean, lineStart: boolean): number {
    const scan = this.scan;
    let end = i;
    while (end < this.t.length && this.t.at(end) === c) end++;
    const r = end - i;
    const next = this.at(end);
    if (c === 0x2e) {
      if (r === 3) this.draw(i, end, scan.ellipsis);
      return end;
    }
    const edge = (x: number) => x === NOTHING || space(x) || wordy(x);
    let dash: string | undefined;
    if (r === 3 && lineStart && (wordy(next) || QUOTED.has(next))) dash = scan.dialogue;
    else if ((r === 2 || r === 3) && edge(prev) && (edge(next) || (r === 3 && scan.dialogue !== undefined && wordy(prev) && RUN_ENDS.has(next))))
      dash = scan.spacedRun !== undefined && space(prev) && space(next) ? scan.spacedRun : r === 2 ? scan.doubleDash : scan.tripleDash;
    else if (r === 1 && scan.spaced !== undefined && space(prev) && space(next)) dash = scan.spaced;
    else if (r === 1 && scan.range !== undefined && this.joinsFigures(i)) dash = scan.range;
    if (dash === undefined) return end;
    if (r === 3 && scan.beforeEm !== undefined && typedSpace) this.draw(i - 1, end, scan.beforeEm + dash);
    else this.draw(i, end, dash);
    return end;
  }

  // Whether the hyphen at i stands between two runs of figures that no other hyphen
  // continues (so ISO dates and ISBNs are left alone).
  private joinsFigures(i: number): boolean {
    if (!isDigit(this.at(i - 1)) || !isDigit(this.at(i + 1))) return false;
    let from = i;
    while (from > 0 && isDigit(this.t.at(from - 1))) from--;
    let to = i + 1;
    while (to < this.t.length && isDigit(this.t.at(to))) to++;
    return this.at(from - 1) !== 0x2d && this.at(to) !== 0x2d;
  }

  private quote(i: number, c: number, prev: number, next: number): void {
    const scan = this.scan;
    const single = c === 0x27;
    if (single && ((wordy(prev) && wordy(next)) || ((prev === NOTHING || space(prev)) && isDigit(next)))) {
      this.draw(i, i + 1, scan.apostrophe);
      return;
    }
    const open = single ? this.singleOpen : this.doubleOpen;
    const boundary = prev === NOTHING || space(prev) || OPENERS.has(prev) || (i > 0 && this.lastOpen === i - 1);
    const opens = boundary && (!(next === NOTHING || space(next)) || !open);
    if (single && !opens && !this.singleOpen) {
      this.draw(i, i + 1, scan.apostrophe);
      return;
    }
    const room = single ? "" : scan.inside;
    let show: string;
    if (opens) {
      show = single ? scan.singleOpen : scan.doubleOpen;
      if (next !== NOTHING && !space(next)) show += room;
      this.lastOpen = i;
    } else {
      show = (prev !== NOTHING && !space(prev) ? room : "") + (single ? scan.singleClose : scan.doubleClose);
    }
    if (single) this.singleOpen = opens;
    else this.doubleOpen = opens;
    this.draw(i, i + 1, show);
  }

  private inAddress(k: number): boolean {
    // The last address that starts at or before k, found by halving: the list is in text order.
    let low = 0;
    let high = this.addresses.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.addresses[middle]![0] <= k) low = middle + 1;
      else high = middle;
    }
    return low > 0 && k < this.addresses[low - 1]![1];
  }

  // Typed spaces held unbreakable: after and before the short words, after figures
  // before a unit, and between groups of thousands. Never over a space already drawn.
  private bind(): void {
    const n = this.t.length;
    const bound: Run[] = [];
    for (let k = 1; k + 1 < n; k++) {
      if (this.t.at(k) !== 0x20 || space(this.t.at(k + 1))) continue;
      if (this.addresses.length > 0 && (this.inAddress(k - 1) || this.inAddress(k) || this.inAddress(k + 1))) continue;
      if (this.binds(k)) bound.push({ at: k, end: k + 1, show: this.scan.binding!.space });
    }
    if (bound.length === 0) return;
    const merged: Run[] = [];
    let r = 0;
    for (const b of bound) {
      while (r < this.runs.length && this.runs[r]!.end <= b.at) merged.push(this.runs[r++]!);
      if (r < this.runs.length && this.runs[r]!.at < b.end) continue;
      merged.push(b);
    }
    while (r < this.runs.length) merged.push(this.runs[r++]!);
    this.runs.splice(0, this.runs.length, ...merged);
  }

  private binds(k: number): boolean {
    const binding = this.scan.binding!;
    const n = this.t.length;
    let s = k;
    while (s > 0 && letter(this.t.at(s - 1))) s--;
    let g = k;
    while (g > 0 && isDigit(this.t.at(g - 1))) g--;
    let e = k + 1;
    while (e < n && letter(this.t.at(e))) e++;
    if (s < k && k - s <= binding.longest && !wordy(this.at(s - 1)) && (wordy(this.t.at(k + 1)) || LEADS.has(this.t.at(k + 1))) &&
      binding.after.has(this.typed(s, k).toLowerCase()))
      return true;
    if (e > k + 1 && e - k - 1 <= binding.longest && wordy(this.t.at(k - 1)) && !wordy(this.at(e)) &&
      binding.before.has(this.typed(k + 1, e).toLowerCase()))
      return true;
    const f = k - g;
    if (f >= 1)
      for (const unit of binding.units) {
        if (unit.length === 0 || k + 1 + unit.length > n) continue;
        let m = 0;
        while (m < unit.length && this.t.at(k + 1 + m) === unit[m]) m++;
        if (m === unit.length && !letter(this.at(k + 1 + unit.length))) return true;
      }
    return binding.thousands && f >= 1 && f <= 3 && !wordy(this.at(g - 1)) && isDigit(this.at(k + 1)) && isDigit(this.at(k + 2)) &&
      isDigit(this.at(k + 3)) && !wordy(this.at(k + 4));
  }

  // Spanish opening marks: before the first word of each sentence that ends in ? or !,
  // leaving out those the writer typed there already.
  private invert(): void {
    const n = this.t.length;
    const prefixes: [number, string][] = [];
    let sentence = 0;
    let hasQuestion = false;
    let hasExclamation = false;
    let a = 0;
    let i = 0;
    while (i < n) {
      while (a < this.addresses.length && this.addresses[a]![1] <= i) a++;
      if (a < this.addresses.length && this.addresses[a]![0] <= i) {
        i = this.addresses[a]![1];
        continue;
      }
      const c = this.t.at(i);
      if (c === 0x0a || ((c === 0x2e || c === 0x3a || c === 0x2026) && space(this.at(i + 1)))) {
        sentence = i + 1;
        hasQuestion = hasExclamation = false;
      } else if (c === 0xbf) {
        hasQuestion = true;
      } else if (c === 0xa1) {
        hasExclamation = true;
      } else if (c === 0x3f || c === 0x21) {
        let e = i;
        while (e < n && (this.t.at(e) === 0x3f || this.t.at(e) === 0x21)) e++;
        let p = e;
        while (p < n && AFTER_MARK.has(this.t.at(p))) p++;
        if (p < n && !space(this.t.at(p))) {
          i = e;
          continue;
        }
        let prefix = "";
        for (let j = e - 1; j >= i; j--) {
          const mark = this.t.at(j) === 0x3f ? "\u00bf" : "\u00a1";
          const typed = mark === "\u00bf" ? hasQuestion : hasExclamation;
          if (!typed && !prefix.includes(mark)) prefix += mark;
        }
        let point = -1;
        for (let j = sentence; j < i && this.t.at(j) !== OBJECT; j++)
          if (wordy(this.t.at(j))) {
            point = j;
            break;
          }
        if (prefix !== "" && point >= 0) prefixes.push([point, prefix]);
        sentence = p;
        hasQuestion = hasExclamation = false;
        i = p;
        continue;
      }
      i++;
    }
    if (prefixes.length > 0) this.mergePrefixes(prefixes);
  }

  private mergePrefixes(prefixes: [number, string][]): void {
    const runs = this.runs;
    const added: Run[] = [];
    let r = 0;
    for (const [point, prefix] of prefixes) {
      while (r < runs.length && runs[r]!.end <= point) r++;
      if (r < runs.length && runs[r]!.at === point) {
        runs[r]!.show = prefix + runs[r]!.show;
        continue;
      }
      if (r < runs.length && runs[r]!.at < point) continue;
      added.push({ at: point, end: point + 1, show: prefix + this.typed(point, point + 1) });
    }
    if (added.length === 0) return;
    const merged: Run[] = [];
    let x = 0;
    let y = 0;
    while (x < runs.length || y < added.length) {
      if (y >= added.length || (x < runs.length && runs[x]!.at <= added[y]!.at)) merged.push(runs[x++]!);
      else merged.push(added[y++]!);
    }
    runs.splice(0, runs.length, ...merged);
  }
}

/**
 * The runs a block's text is drawn with in the marks' language: ascending, never
 * overlapping, in UTF-16 offsets. Web and mail addresses stay as typed.
 */
export function typeset(text: string, marks: QuoteMarks, options: TypesetOptions = {}): Typeset[] {
  if (text === "") return [];
  const chars = new TextChars(text);
  const runs = new Typesetter(chars, scanOf(marks), marks.rules).result(options.inverted !== false);
  return runs.map((run) => ({ from: chars.offset(run.at), to: chars.offset(run.end), show: run.show }));
}

/** The text with every run's `show` in place of its characters. */
export function typographic(text: string, marks: QuoteMarks, options: TypesetOptions = {}): string {
  let out = "";
  let copied = 0;
  for (const run of typeset(text, marks, options)) {
    out += text.slice(copied, run.from) + run.show;
    copied = run.to;
  }
  return out + text.slice(copied);
}
