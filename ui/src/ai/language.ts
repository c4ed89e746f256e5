/**
 * What the prompt variables say about languages: English names of language
 * tags, the language a selection is written in, whether two tags are one
 * language, and a document's title from its first level-one heading.
 */
import { atxText } from "../session/headings";
import { blockLanguage } from "../typography/blockLanguage";

/** The name given when the model cannot be told which language the text is in. */
export const UNDETERMINED = "the same language as the text";
/** How much of the selection decides its language. */
export const SAMPLE_CHARS = 2000;

const NAMES: Record<string, string> = {
  en: "English", "zh-hans": "Simplified Chinese", "zh-hant": "Traditional Chinese", "zh-cn": "Simplified Chinese",
  "zh-tw": "Traditional Chinese", zh: "Chinese", ja: "Japanese", ko: "Korean", es: "Spanish", fr: "French",
  "pt-br": "Brazilian Portuguese", pt: "Portuguese", de: "German", ru: "Russian", ar: "Arabic", vi: "Vietnamese",
  th: "Thai", tr: "Turkish", ms: "Malay", id: "Indonesian",
};

const primary = (tag: string) => tag.split("-")[0]!.toLowerCase();

/** The English name of a tag, by the whole tag, then by its primary subtag. */
export function languageName(tag: string): string {
  return NAMES[tag.toLowerCase()] ?? NAMES[primary(tag)] ?? UNDETERMINED;
}

/** Whether two tags name one language; the two Chinese systems are two languages. */
export function sameLanguage(a: string, b: string): boolean {
  const norm = (tag: string) => (/^zh-cn$/i.test(tag) ? "zh-Hans" : /^zh-tw$/i.test(tag) ? "zh-Hant" : tag);
  const x = norm(a);
  const y = norm(b);
  if (primary(x) === "und" || primary(y) === "und") return false;
  if (primary(x) === "zh" && primary(y) === "zh") return x.toLowerCase() === y.toLowerCase();
  return primary(x) === primary(y);
}

type Script = "latin" | "han" | "cyrillic" | "arabic" | "thai";

function scriptOf(cp: number): Script | null {
  if ((cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a) || (cp >= 0xc0 && cp <= 0x24f && cp !== 0xd7 && cp !== 0xf7) || (cp >= 0x1e00 && cp <= 0x1eff)) return "latin";
  if (
    (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0x20000 && cp <= 0x323af) ||
    (cp >= 0x3040 && cp <= 0x30ff) || (cp >= 0x31f0 && cp <= 0x31ff) || (cp >= 0xff66 && cp <= 0xff9f) ||
    (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0x1100 && cp <= 0x11ff) || (cp >= 0x3130 && cp <= 0x318f)
  )
    return "han";
  if (cp >= 0x400 && cp <= 0x52f) return "cyrillic";
  if ((cp >= 0x600 && cp <= 0x6ff) || (cp >= 0x750 && cp <= 0x77f) || (cp >= 0xfb50 && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff)) return "arabic";
  if (cp >= 0xe00 && cp <= 0xe7f) return "thai";
  return null;
}

function mainScript(text: string): Script | null {
  const counts = new Map<Script, number>();
  for (const char of text) {
    const script = scriptOf(char.codePointAt(0)!);
    // A Map keeps the order of first meeting, which settles ties.
    if (script) counts.set(script, (counts.get(script) ?? 0) + 1);
  }
  let best: Script | null = null;
  let most = 0;
  for (const [script, n] of counts) {
    if (n > most) {
      best = script;
      most = n;
    }
  }
  return best;
}

function tagScript(tag: string): Script | null {
  const p = primary(tag);
  if (p === "und") return null;
  if (p === "zh" || p === "ja" || p === "ko") return "han";
  return p === "ru" ? "cyrillic" : p === "ar" ? "arabic" : p === "th" ? "thai" : "latin";
}

/** The language a selection is written in, given the document's tag and the interface's Chinese system. */
export function textLanguage(text: string, documentTag: string, chinese: "zh-Hans" | "zh-Hant" = "zh-Hans"): string {
  const sample = text.slice(0, SAMPLE_CHARS);
  const script = mainScript(sample);
  if (script === null || script === tagScript(documentTag)) return blockLanguage(sample, documentTag, chinese) ?? documentTag;
  switch (script) {
    case "han":
      return blockLanguage(sample, "und", chinese) ?? blockLanguage(sample, "zh-Hans", chinese) ?? blockLanguage(sample, "zh-Hant", chinese) ?? chinese;
    case "cyrillic":
      return "ru";
    case "arabic":
      return "ar";
    case "thai":
      return "th";
    default:
      // Several interface languages write Latin, so none can be told.
      return "und";
  }
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const SETEXT_ONE = /^ {0,3}=+[ \t]*$/;

/** The text of the first level-one heading outside fenced code, ATX or setext, else "". */
export function firstHeading(markdown: string): string {
  const lines = markdown.split("\n");
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    const open = FENCE.exec(line);
    if (fence !== null) {
      if (open && open[1]![0] === fence[0] && open[1]!.length >= fence.length) fence = null;
      continue;
    }
    if (open) {
      fence = open[1]!;
      continue;
    }
    if (/^ {0,3}#(?!#)/.test(line)) {
      const text = atxText(line);
      if (text) return text;
      continue;
    }
    const next = lines[i + 1];
    if (line.trim() !== "" && next !== undefined && SETEXT_ONE.test(next)) return line.trim();
  }
  return "";
}
