/**
 * The characters a keyboard lacks, as the chooser offers them: each
 * language's own in the order its writers reach for them, the document's
 * language first (the French row when its language has none), every
 * character once. Names are the characters' Unicode names in English, which
 * the chooser shows on hover and filters on.
 */

export interface Character {
  /** What is inserted. */
  text: string;
  /** Its Unicode name in sentence case. */
  name: string;
  /** What the chooser shows for a character that cannot be seen. */
  label?: string;
  /** Other words it is found by. */
  aliases?: readonly string[];
}

const ENTRIES: readonly Character[] = [
  { text: "«", name: "Left-pointing double angle quotation mark", aliases: ["guillemet"] },
  { text: "»", name: "Right-pointing double angle quotation mark", aliases: ["guillemet"] },
  { text: "‹", name: "Single left-pointing angle quotation mark", aliases: ["guillemet"] },
  { text: "›", name: "Single right-pointing angle quotation mark", aliases: ["guillemet"] },
  { text: "—", name: "Em dash" },
  { text: "–", name: "En dash" },
  { text: "…", name: "Horizontal ellipsis" },
  { text: "’", name: "Right single quotation mark", aliases: ["apostrophe"] },
  { text: "É", name: "Latin capital letter e with acute" },
  { text: "À", name: "Latin capital letter a with grave" },
  { text: "Ç", name: "Latin capital letter c with cedilla" },
  { text: "Œ", name: "Latin capital ligature oe" },
  { text: "œ", name: "Latin small ligature oe" },
  { text: "\u00a0", name: "No-break space", label: "nbsp" },
  { text: "\u202f", name: "Narrow no-break space", label: "nnbsp" },
  { text: "„", name: "Double low-9 quotation mark" },
  { text: "“", name: "Left double quotation mark" },
  { text: "‚", name: "Single low-9 quotation mark" },
  { text: "‘", name: "Left single quotation mark" },
  { text: "ß", name: "Latin small letter sharp s", aliases: ["eszett"] },
  { text: "ẞ", name: "Latin capital letter sharp s", aliases: ["eszett"] },
  { text: "¿", name: "Inverted question mark" },
  { text: "¡", name: "Inverted exclamation mark" },
  { text: "ñ", name: "Latin small letter n with tilde" },
  { text: "№", name: "Numero sign" },
  { text: "İ", name: "Latin capital letter i with dot above" },
  { text: "ı", name: "Latin small letter dotless i" },
  { text: "Ş", name: "Latin capital letter s with cedilla" },
  { text: "ş", name: "Latin small letter s with cedilla" },
  { text: "Ğ", name: "Latin capital letter g with breve" },
  { text: "ğ", name: "Latin small letter g with breve" },
  { text: "ç", name: "Latin small letter c with cedilla" },
  { text: "ö", name: "Latin small letter o with diaeresis" },
  { text: "ü", name: "Latin small letter u with diaeresis" },
  { text: "”", name: "Right double quotation mark" },
  { text: "「", name: "Left corner bracket" },
  { text: "」", name: "Right corner bracket" },
  { text: "『", name: "Left white corner bracket" },
  { text: "』", name: "Right white corner bracket" },
  { text: "・", name: "Katakana middle dot" },
  { text: "〜", name: "Wave dash" },
  { text: "ー", name: "Katakana-hiragana prolonged sound mark" },
  { text: "※", name: "Reference mark" },
  { text: "、", name: "Ideographic comma" },
  { text: "。", name: "Ideographic full stop" },
  { text: "——", name: "Two em dashes" },
  { text: "،", name: "Arabic comma" },
  { text: "؛", name: "Arabic semicolon" },
  { text: "؟", name: "Arabic question mark" },
  { text: "٪", name: "Arabic percent sign" },
  { text: "٫", name: "Arabic decimal separator" },
  { text: "٬", name: "Arabic thousands separator" },
  { text: "ـ", name: "Arabic tatweel", aliases: ["kashida"] },
  { text: "\u200c", name: "Zero width non-joiner", label: "zwnj", aliases: ["half-space"] },
  { text: "۔", name: "Arabic full stop" },
  { text: "׳", name: "Hebrew punctuation geresh" },
  { text: "״", name: "Hebrew punctuation gershayim" },
  { text: "־", name: "Hebrew punctuation maqaf" },
  { text: "₪", name: "New sheqel sign" },
  { text: "چ", name: "Arabic letter tcheh", aliases: ["jawi ca"] },
  { text: "ڠ", name: "Arabic letter ain with three dots above", aliases: ["jawi nga"] },
  { text: "ڤ", name: "Arabic letter veh", aliases: ["jawi pa"] },
  { text: "ݢ", name: "Arabic letter keheh with dot above", aliases: ["jawi ga"] },
  { text: "ۏ", name: "Arabic letter waw with dot above", aliases: ["jawi va"] },
  { text: "ڽ", name: "Arabic letter noon with three dots above", aliases: ["jawi nya"] },
];

/** Every entry of the table by its text. */
export const CHARACTER_TABLE: ReadonlyMap<string, Character> = new Map(ENTRIES.map((entry) => [entry.text, entry]));

const NBSP = "\u00a0";
const NNBSP = "\u202f";
const ZWNJ = "\u200c";

/** Each language's row, in the table's order of languages. */
export const CHARACTER_ROWS: readonly (readonly [string, readonly string[]])[] = [
  ["fr", ["«", "»", "‹", "›", "—", "–", "…", "’", "É", "À", "Ç", "Œ", "œ", NBSP, NNBSP]],
  ["de", ["„", "“", "‚", "‘", "»", "«", "–", "—", "…", "ß", "ẞ", NNBSP]],
  ["es", ["¿", "¡", "«", "»", "—", "…", "ñ"]],
  ["pt", ["«", "»", "—", "…"]],
  ["ru", ["«", "»", "„", "“", "—", "–", "…", "№"]],
  ["tr", ["İ", "ı", "Ş", "ş", "Ğ", "ğ", "Ç", "ç", "ö", "ü", "—", "“", "”"]],
  ["en", ["—", "–", "…", "“", "”", "‘", "’"]],
  ["ja", ["「", "」", "『", "』", "・", "〜", "ー", "※"]],
  ["zh", ["「", "」", "『", "』", "、", "。", "——"]],
  ["ar", ["«", "»", "،", "؛", "؟", "٪", "٫", "٬", "ـ"]],
  ["fa", ["«", "»", ZWNJ, "،", "؛", "؟", "٫", "٬"]],
  ["ur", ["“", "”", "۔", "،", "؛", "؟"]],
  ["he", ["׳", "״", "־", "”", "“", "₪"]],
  ["ms", ["چ", "ڠ", "ڤ", "ݢ", "ۏ", "ڽ", "،", "؟"]],
];

/** Every character once, the rows of the document language's primary subtag first (the French row when it has none). */
export function characters(lang: string): Character[] {
  const primary = lang.split("-")[0]!.toLowerCase();
  const own = CHARACTER_ROWS.find(([language]) => language === primary);
  const rows = own ? [own, ...CHARACTER_ROWS.filter((row) => row !== own)] : CHARACTER_ROWS;
  const seen = new Set<string>();
  const out: Character[] = [];
  for (const [, row] of rows) {
    for (const text of row) {
      if (seen.has(text)) continue;
      seen.add(text);
      out.push(CHARACTER_TABLE.get(text)!);
    }
  }
  return out;
}

const cut = (text: string) => text.toLowerCase().split(/[\s-]+/).filter(Boolean);

/** The characters a query finds, in list order: by their own text, or by every term starting a word of the name, label or aliases. */
export function filterCharacters(list: readonly Character[], query: string): Character[] {
  const trimmed = query.trim();
  const terms = cut(trimmed);
  if (terms.length === 0) return [...list];
  return list.filter((entry) => {
    if (entry.text === trimmed) return true;
    const words = [...cut(entry.name), ...cut(entry.label ?? ""), ...(entry.aliases ?? []).flatMap(cut)];
    return terms.every((term) => words.some((word) => word.startsWith(term)));
  });
}
