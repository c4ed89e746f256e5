/** The sixteen interface languages, in the order of the picker and of the engine's table. */
export const languages = [
  { code: "en", name: "English" },
  { code: "zh-CN", name: "简体中文" },
  { code: "zh-TW", name: "繁體中文" },
  { code: "ja", name: "日本語" },
  { code: "ko", name: "한국어" },
  { code: "ru", name: "Русский" },
  { code: "es", name: "Español" },
  { code: "pt-BR", name: "Português (Brasil)" },
  { code: "fr", name: "Français" },
  { code: "vi", name: "Tiếng Việt" },
  { code: "ms", name: "Bahasa Melayu" },
  { code: "id", name: "Bahasa Indonesia" },
  { code: "th", name: "ไทย" },
  { code: "de", name: "Deutsch" },
  { code: "ar", name: "العربية" },
  { code: "tr", name: "Türkçe" },
] as const;

/** One of the sixteen interface language codes. */
export type Language = (typeof languages)[number]["code"];
/** A language, or "auto" to follow the system. */
export type LanguagePreference = Language | "auto";

const CODES: readonly string[] = languages.map((l) => l.code);

/** Whether a text is exactly one of the sixteen codes (same letters, same case). */
export function isLanguage(value: unknown): value is Language {
  return typeof value === "string" && CODES.includes(value);
}

// Primary subtags of the scripts written right to left.
const RTL = new Set(["ar", "fa", "he", "ur", "ps", "sd", "ug", "yi", "dv", "ckb"]);

/** The direction an interface in this language is laid out in. */
export function interfaceDirection(tag: string): "rtl" | "ltr" {
  return RTL.has(tag.split("-")[0]!.toLowerCase()) ? "rtl" : "ltr";
}

// Script subtags of the scripts written right to left.
const RTL_SCRIPTS = new Set(["arab", "hebr", "syrc", "thaa", "nkoo", "adlm", "rohg", "mand", "samr"]);

/**
 * The direction text in a language runs in: its script's when the tag names
 * one (Malay in Jawi, ms-Arab, runs right to left), else its language's.
 */
export function languageDirection(tag: string): "rtl" | "ltr" {
  const parts = tag.toLowerCase().split(/[-_]/);
  const script = parts.slice(1).find((part) => /^[a-z]{4}$/.test(part));
  if (script) return RTL_SCRIPTS.has(script) ? "rtl" : "ltr";
  return RTL.has(parts[0]!) ? "rtl" : "ltr";
}

function languageOfTag(raw: string): Language | undefined {
  const tag = raw.toLowerCase();
  if (tag.startsWith("zh")) {
    if (tag.includes("hans")) return "zh-CN";
    if (["tw", "hk", "mo", "hant"].some((part) => tag.includes(part))) return "zh-TW";
    return "zh-CN";
  }
  if (tag === "in" || tag.startsWith("in-")) return "id";
  if (tag.startsWith("pt")) return "pt-BR";
  const primary = tag.split("-")[0];
  return languages.find((l) => l.code.toLowerCase() === tag || l.code === primary)?.code;
}

/** The interface language for a preference: the code itself, else the first system language that gives one, else English. */
export function resolveLanguage(
  preference: string | undefined,
  preferred: readonly string[] = typeof navigator === "undefined" ? [] : navigator.languages ?? [],
): Language {
  if (isLanguage(preference)) return preference;
  for (const tag of preferred) {
    const code = languageOfTag(tag);
    if (code) return code;
  }
  return "en";
}
