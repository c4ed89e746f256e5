/**
 * Which of the language checks of the settings belong to the language at hand.
 * A check that one language uses shows only where the document in front (or,
 * with none, the interface) is in that language; the others wait in a fold,
 * each tagged with the languages it is for. The values are the same for every
 * document: only where they show follows the document.
 */
import { languageRules, languageTags } from "../typography/languages";

export type LanguageCheck = "hyphenate" | "thaiSegmentation" | "invertedMarks" | "markdownKeysPassThrough";

/** The four checks in the page's order. */
export const LANGUAGE_CHECKS: readonly LanguageCheck[] = ["hyphenate", "thaiSegmentation", "invertedMarks", "markdownKeysPassThrough"];

const primary = (tag: string) => tag.split("-")[0]!.toLowerCase();

/** The script a tag is most likely written in (the script of its likely full form), or null. */
export function likelyScript(tag: string): string | null {
  try {
    return new Intl.Locale(tag).maximize().script ?? null;
  } catch {
    return null;
  }
}

const KEY_SCRIPTS = new Set(["Cyrl", "Thai"]);

/** Whether a check belongs to the language at hand (the interface language matters to the Markdown keys only). */
export function checkRelevant(check: LanguageCheck, language: string, interfaceLanguage: string): boolean {
  switch (check) {
    case "hyphenate":
      return languageRules(language)?.hyphenation !== undefined;
    case "thaiSegmentation":
      return primary(language) === "th";
    case "invertedMarks":
      return languageRules(language)?.invertedMarks === true;
    case "markdownKeysPassThrough":
      return [language, interfaceLanguage].some((tag) => KEY_SCRIPTS.has(likelyScript(tag) ?? ""));
  }
}

/** The languages a check is for, as tags. */
export function checkLanguages(check: LanguageCheck): string[] {
  switch (check) {
    case "hyphenate":
      return languageTags.filter((tag) => languageRules(tag)?.hyphenation !== undefined);
    case "thaiSegmentation":
      return ["th"];
    case "invertedMarks":
      return ["es"];
    case "markdownKeysPassThrough":
      return ["ru", "th"];
  }
}

/** The checks that show directly and those that wait in the fold, each in the page's order. */
export function arrangeChecks(language: string, interfaceLanguage: string): { relevant: LanguageCheck[]; other: LanguageCheck[] } {
  const relevant: LanguageCheck[] = [];
  const other: LanguageCheck[] = [];
  for (const check of LANGUAGE_CHECKS) (checkRelevant(check, language, interfaceLanguage) ? relevant : other).push(check);
  return { relevant, other };
}

function upperFirst(text: string, tag: string): string {
  const first = String.fromCodePoint(text.codePointAt(0) ?? 0);
  return text ? first.toLocaleUpperCase(tag) + text.slice(first.length) : text;
}

/** A language named in itself, its first letter in upper case (ไทย, Español); the tag where no name can be given. */
export function endonym(tag: string): string {
  try {
    const name = new Intl.DisplayNames([tag], { type: "language" }).of(tag);
    return name ? upperFirst(name, tag) : tag;
  } catch {
    return tag;
  }
}

/** The languages a check is for, each in itself, joined as the page lists them. */
export function checkLanguageNames(check: LanguageCheck): string {
  return checkLanguages(check).map(endonym).join("、");
}

/** A language named in the interface language, or the tag itself. */
export function languageName(tag: string, interfaceLanguage: string): string {
  try {
    return new Intl.DisplayNames([interfaceLanguage], { type: "language" }).of(tag) ?? tag;
  } catch {
    return tag;
  }
}

/** Whether the language at hand is undetermined, so the part is titled plainly. */
export function undetermined(tag: string): boolean {
  return primary(tag) === "und";
}
