/**
 * The language table the engine exports with, read by the writing view too,
 * and a language tag resolved to its typography rules exactly as the engine
 * resolves it: the default, then the language, its script, its region, then
 * the digits the tag names, each later layer replacing whole keys. Also the
 * emphasis-mark test, the table's language lists, and how names are ordered
 * and folded for a reader of a language.
 */
import table from "../../data/languages.json";
import { isDigit } from "./characters";

export interface QuotePair {
  /** Opening and closing double quotation marks. */
  double: readonly [string, string];
  /** Opening and closing single quotation marks. */
  single: readonly [string, string];
  /** Set inside the double marks, next to the quoted text (French only); empty elsewhere. */
  inside: string;
}

export interface Dashes {
  double: string;
  triple: string;
  spaced?: string;
  range?: string;
  beforeEm?: string;
  spacedRun?: string;
  dialogue?: string;
}

export interface Abbreviations {
  space: string;
  words: readonly string[];
}

export interface Binding {
  space: string;
  after: readonly string[];
  before: readonly string[];
  units: readonly string[];
  thousands: boolean;
}

export interface Superscripts {
  suffixes: readonly string[];
  first: readonly string[];
  second: readonly string[];
  abbreviations: readonly string[];
  numero: string;
}

export interface Autospace {
  /** The air wanted between CJK and Latin text, in em. */
  width: number;
  /** What an export writes at those places; none leaves the air to the page. */
  space?: string;
}

export type Digits = "latn" | "arab" | "arabext" | "thai";
export type EmphasisMark = "sesame" | "dot" | "dotAbove";

/** The typography rules of one language tag, under the engine's keys. */
export interface LanguageRules {
  quotes?: QuotePair;
  apostrophe: string;
  gershayim?: string;
  dashes: Dashes;
  ellipsis: string;
  abbreviations?: Abbreviations;
  binding?: Binding;
  invertedMarks: boolean;
  /** One punctuation character to the space set before it. */
  punctuation?: Readonly<Record<string, string>>;
  emphasis: "italic" | EmphasisMark;
  lineBreak: string;
  wordBreak: string;
  ligatures: string;
  breakAnywhere: boolean;
  hyphens: boolean;
  /** The name of the pattern set the language's words are broken by. */
  hyphenation?: string;
  superscripts?: Superscripts;
  prettyWrap: boolean;
  leading: number;
  headingLeading?: number;
  autospace?: Autospace;
  ruby: boolean;
  vertical: boolean;
  dayFirst: boolean;
  justify: boolean;
  digits: Digits;
  calendar: string;
}

type Layer = Record<string, unknown>;
interface Entry extends Layer {
  regions?: Record<string, Layer | string>;
  scripts?: Record<string, Layer>;
}

const defaults = table.default as Layer;
const languages = table.languages as unknown as Record<string, Entry>;

/** The table's CSS declarations of each emphasis-mark style, and of all of them ("every"). */
export const emphasisMarks: Readonly<Record<string, readonly string[]>> = table.emphasisMarks;

/** The table's languages, in the order it writes them. */
export const languageTags: readonly string[] = Object.keys(languages);

/** Each language's script variants, as tags (ms-Arab), in the table's order. */
export const scriptTags: readonly string[] = languageTags.flatMap((language) =>
  Object.keys(languages[language]!.scripts ?? {}).map((script) => `${language}-${script}`),
);

/** The space, in em, that the browser's own spacing sets between CJK and Latin text. */
export const ENGINE_AIR = 0.125;

// Flags a layer may leave out, which then read as off: the record always holds them,
// as the engine's record does.
const FLAGS = ["invertedMarks", "ruby", "vertical", "dayFirst"] as const;
const FIGURES = new Set(["latn", "arab", "arabext", "thai"]);

const resolved = new Map<string, LanguageRules>();

const isLetters = (part: string) => /^[a-z]+$/.test(part);

function frozen<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    for (const inner of Object.values(value)) frozen(inner);
    Object.freeze(value);
  }
  return value;
}

function layOver(record: Layer, layer: unknown, skipNested: boolean): void {
  if (!layer || typeof layer !== "object" || Array.isArray(layer)) return;
  for (const [key, value] of Object.entries(layer)) {
    if (skipNested && (key === "regions" || key === "scripts")) continue;
    record[key] = structuredClone(value);
  }
}

/**
 * The rules of a BCP 47 tag, or nothing for a tag whose base language the table
 * does not name (an empty tag, en_GB). Tags that resolve alike share one record,
 * which no caller may change: pt-BR is pt, en-AU is en-GB.
 */
export function languageRules(lang: string): LanguageRules | null {
  // ASCII case only: a tag is ASCII, and no other letter may fold into one.
  const parts = lang.replace(/[A-Z]+/g, (upper) => upper.toLowerCase()).split("-");
  let extension = parts.length;
  for (let i = 1; i < parts.length; i++)
    if (parts[i]!.length === 1) {
      extension = i;
      break;
    }
  let figures: string | undefined;
  if (parts[extension] === "u") {
    const nu = parts.indexOf("nu", extension);
    if (nu >= 0 && FIGURES.has(parts[nu + 1] ?? "")) figures = parts[nu + 1];
  }
  const primary = parts[0]!;
  const entry = Object.hasOwn(languages, primary) ? languages[primary] : undefined;
  if (!entry) return null;
  const rest = parts.slice(1, extension);

  const regionPart = rest.find((part) => (part.length === 2 && isLetters(part)) || (part.length === 3 && [...part].every((c) => isDigit(c.charCodeAt(0)))));
  const region = regionPart?.toUpperCase();
  let variant: string | undefined;
  if (region !== undefined && entry.regions && Object.hasOwn(entry.regions, region)) {
    const value = entry.regions[region];
    variant = typeof value === "string" ? value : region;
  }
  const scriptPart = rest.find((part) => part.length === 4 && isLetters(part));
  const scriptName = scriptPart ? scriptPart[0]!.toUpperCase() + scriptPart.slice(1) : undefined;
  const script = scriptName !== undefined && entry.scripts && Object.hasOwn(entry.scripts, scriptName) ? scriptName : undefined;

  const key = [primary, script, variant, figures && `nu-${figures}`].filter(Boolean).join("-");
  const known = resolved.get(key);
  if (known) return known;

  const record: Layer = {};
  layOver(record, defaults, false);
  layOver(record, entry, true);
  if (script !== undefined) layOver(record, entry.scripts![script], false);
  if (variant !== undefined && entry.regions && Object.hasOwn(entry.regions, variant)) layOver(record, entry.regions[variant], false);
  if (figures) record.digits = figures;
  for (const flag of FLAGS) record[flag] ??= false;
  const rules = frozen(record as unknown as LanguageRules);
  resolved.set(key, rules);
  return rules;
}

/**
 * The figures a language tag writes numbers in when they are not ASCII's, by
 * its rules ("arab" for ar-EG, "arabext" for ur-IN), or undefined for ASCII
 * digits and for a tag the table does not know. Every count the front end
 * writes in a document's own figures asks this.
 */
export function languageDigits(lang: string): Exclude<Digits, "latn"> | undefined {
  const digits = languageRules(lang)?.digits;
  return digits && digits !== "latn" ? digits : undefined;
}

const HAN = /^\p{Script=Han}$/u;
const KANA = /^[\p{Script=Hiragana}\p{Script=Katakana}]$/u;
const HANGUL = /^\p{Script=Hangul}$/u;

/**
 * Whether a character takes an emphasis mark of the style: Han under every style,
 * kana under sesame marks, hangul under dots above. Punctuation, spaces, figures
 * and Latin letters never do.
 */
export function takesMark(char: string, mark: EmphasisMark): boolean {
  if (HAN.test(char)) return true;
  if (mark === "sesame") return KANA.test(char);
  if (mark === "dotAbove") return HANGUL.test(char);
  return false;
}

const collators = new Map<string, (a: string, b: string) => number>();

/**
 * Compares names as a dictionary of the language orders them: runs of digits by
 * their value (file2 before file10), case and accents only after the letters.
 * A tag the platform cannot read compares as the default locale does.
 */
export function collator(lang: string): (a: string, b: string) => number {
  let compare = collators.get(lang);
  if (!compare) {
    let made: Intl.Collator;
    try {
      made = new Intl.Collator(lang || undefined, { numeric: true });
    } catch {
      made = new Intl.Collator(undefined, { numeric: true });
    }
    compare = made.compare;
    collators.set(lang, compare);
  }
  return compare;
}

/** The text lower-cased by the language's rules (Turkish İ to i and I to ı); by the default rules without a tag. */
export function foldCase(text: string, lang?: string): string {
  if (!lang) return text.toLowerCase();
  try {
    return text.toLocaleLowerCase(lang);
  } catch {
    return text.toLowerCase();
  }
}
