/**
 * The message catalogs and the translation function every module writes
 * text with. English and Simplified Chinese ship in the main script; every
 * other language is a chunk of its own, fetched the first time it is chosen.
 */
import i18next, { type i18n } from "i18next";
import { interfaceDirection, resolveLanguage, type Language, type LanguagePreference } from "./languages";

/** A flat catalog: message key to text with `{{name}}` placeholders. */
export type Catalog = Record<string, string>;

const bundled = import.meta.glob<Catalog>(["./locales/en.json", "./locales/zh-CN.json"], {
  eager: true,
  import: "default",
});
const lazy = import.meta.glob<Catalog>(["./locales/*.json", "!./locales/en.json", "!./locales/zh-CN.json"], {
  import: "default",
});

function codeOfFile(file: string): string {
  return file.slice("./locales/".length, -".json".length);
}

const loaders = new Map<string, () => Promise<Catalog>>(
  Object.entries(lazy).map(([file, load]) => [codeOfFile(file), load]),
);

/** The catalog library of the page; it starts in Simplified Chinese with English as the fallback. */
export const catalogs: i18n = i18next.createInstance();

void catalogs.init({
  lng: "zh-CN",
  fallbackLng: "en",
  initAsync: false,
  resources: {
    en: { translation: bundled["./locales/en.json"] ?? {} },
    "zh-CN": { translation: bundled["./locales/zh-CN.json"] ?? {} },
  },
  keySeparator: false,
  nsSeparator: false,
  returnNull: false,
  returnEmptyString: false,
  interpolation: {
    escapeValue: false,
    // Texts carry no nesting or formatting syntax: only {{name}} is special.
    nestingPrefix: "\u0000nest(",
    nestingSuffix: ")\u0000",
    unescapePrefix: "\u0000-",
    formatSeparator: "\u0000,",
    skipOnVariables: true,
  },
  // A placeholder that names no given value stays as written, braces included.
  missingInterpolationHandler: (_text: string, match: RegExpExecArray) => match[0],
});

/**
 * Adds (or replaces) the catalog of a language. Used for lazily fetched
 * languages and by tests that bring their own texts.
 */
export function addCatalog(code: string, catalog: Catalog): void {
  catalogs.addResourceBundle(code, "translation", catalog, true, true);
}

/** Offers a loader for a language that has no chunk of its own (tests, later packs). */
export function registerCatalogLoader(code: string, load: () => Promise<Catalog>): void {
  loaders.set(code, load);
}

/** The interface language in force. */
export function currentLanguage(): Language {
  return catalogs.language as Language;
}

let newest = 0;

/**
 * Puts a language preference in force: loads its catalog when needed, then
 * switches the library and sets the page root's `lang` and `dir`. When calls
 * overlap, only the newest one takes effect.
 */
export async function changeLanguage(preference: LanguagePreference | string | undefined): Promise<void> {
  const code = resolveLanguage(preference ?? "auto");
  const ticket = ++newest;
  if (!catalogs.hasResourceBundle(code, "translation")) {
    const load = loaders.get(code);
    if (!load) throw new Error(`Missing language pack: ${code}`);
    addCatalog(code, await load());
  }
  if (ticket !== newest) return;
  await catalogs.changeLanguage(code);
  const root = document.documentElement;
  root.lang = code;
  root.dir = interfaceDirection(code);
}

/** Subscribes to every change of language or catalog; answers the unsubscribe. */
export function onLanguageChanged(listener: () => void): () => void {
  catalogs.on("languageChanged", listener);
  catalogs.store.on("added", listener);
  return () => {
    catalogs.off("languageChanged", listener);
    catalogs.store.off("added", listener);
  };
}
