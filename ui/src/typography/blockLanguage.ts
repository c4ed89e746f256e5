/**
 * A paragraph written in another CJK language than the document's is marked
 * with its own `lang`, so it is set in that language's faces: a Japanese
 * headline in a Chinese digest gets a face with kana, and the whole line is
 * drawn by one face. The counts decide only with at least two characters and
 * one in a hundred of the block's CJK characters, so one stray kana among two
 * hundred Han characters changes nothing.
 */
import hanTables from "../../data/han-tables.json";

const TRADITIONAL = new Set([...hanTables.traditional].map((c) => c.codePointAt(0)!));
const SIMPLIFIED = new Set([...hanTables.simplified].map((c) => c.codePointAt(0)!));

const SIMPLIFIED_DOCUMENT = /^zh-(hans|cn|sg)/i;
const TRADITIONAL_DOCUMENT = /^zh-(hant|tw|hk|mo)/i;
/** A Chinese system the other side of the document's needs this many characters of its own. */
const OTHER_SYSTEM = 3;

interface Counts {
  kana: number;
  hangul: number;
  han: number;
  traditional: number;
  simplified: number;
}

function count(text: string): Counts {
  const counts: Counts = { kana: 0, hangul: 0, han: 0, traditional: 0, simplified: 0 };
  for (let at = 0; at < text.length; ) {
    const cp = text.codePointAt(at)!;
    at += cp > 0xffff ? 2 : 1;
    // Everything below the kana is passed over at the first comparison.
    if (cp < 0x3040) continue;
    if (cp <= 0x30ff || (cp >= 0x31f0 && cp <= 0x31ff) || (cp >= 0xff66 && cp <= 0xff9f)) counts.kana++;
    else if (cp >= 0xac00 && cp <= 0xd7a3) counts.hangul++;
    else if ((cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0x20000 && cp <= 0x323af)) {
      counts.han++;
      if (TRADITIONAL.has(cp)) counts.traditional++;
      else if (SIMPLIFIED.has(cp)) counts.simplified++;
    }
  }
  return counts;
}

/**
 * The language a block is written in when it is another CJK language than the
 * document's, else null. `chinese` is the system a Chinese block takes when
 * its characters do not tell ("zh-Hant" under a Taiwanese interface).
 */
export function blockLanguage(text: string, documentLanguage: string, chinese: "zh-Hans" | "zh-Hant"): string | null {
  const counts = count(text);
  const cjk = counts.kana + counts.hangul + counts.han;
  if (cjk === 0) return null;
  const decides = (n: number) => n >= 2 && n * 100 >= cjk;
  let found: string | null = null;
  if (decides(counts.kana)) found = "ja";
  else if (decides(counts.hangul)) found = "ko";
  else if (/^ko/i.test(documentLanguage) && counts.hangul === 0 && counts.kana === 0) {
    found = counts.traditional > counts.simplified ? "zh-Hant" : counts.simplified > counts.traditional ? "zh-Hans" : chinese;
  } else if (SIMPLIFIED_DOCUMENT.test(documentLanguage)) {
    if (counts.traditional >= OTHER_SYSTEM && counts.simplified === 0) found = "zh-Hant";
  } else if (TRADITIONAL_DOCUMENT.test(documentLanguage)) {
    if (counts.simplified >= OTHER_SYSTEM && counts.traditional === 0) found = "zh-Hans";
  }
  // A block that agrees with the document says nothing: kanji are never Chinese in a Japanese document.
  if (found !== null && found === documentLanguage.split("-")[0]!.toLowerCase()) return null;
  return found;
}
