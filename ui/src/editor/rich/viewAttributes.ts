/**
 * The attributes of the writing view's editable element (its label, its
 * language, digits and hyphenation, the browser's own aids turned off), made
 * again only when what they are made of changes: the editor asks for them on
 * every update. Making them also marks the surface the editor is built in
 * with the document's language and direction.
 */
import { t } from "../../i18n/translate";
import { languageDirection } from "../../i18n/languages";
import { currentLanguage, onLanguageChanged } from "../../i18n/catalog";
import { languageDigits } from "../../typography/languages";

// Counts the changes of the interface's texts (a language chosen, a catalog loaded), which the editor's label is one of.
let interfaceTexts = 0;
onLanguageChanged(() => interfaceTexts++);

export class ViewAttributes {
  /** The attributes as last made, and what they were made of. */
  private made: { key: string; attrs: Record<string, string> } | null = null;

  /** `root`: the element the editor is built in. */
  constructor(private readonly root: HTMLElement) {}

  /** The attributes for a document in `lang` ("" when it names none). */
  of(lang: string, readOnly: boolean, hyphenate: boolean): Record<string, string> {
    const key = `${interfaceTexts}|${currentLanguage()}|${lang}|${readOnly}|${hyphenate}`;
    if (this.made?.key === key) return this.made.attrs;
    const attrs = makeAttributes(lang, hyphenate);
    this.made = { key, attrs };
    this.markSurface(lang);
    return attrs;
  }

  /**
   * The document's language and its direction on the whole surface, so what
   * stands in it (the faces of its language rules, the direction lists and
   * quotations fall back on) follows the document and never the interface.
   */
  private markSurface(lang: string): void {
    if (lang) this.root.lang = lang;
    else this.root.removeAttribute("lang");
    this.root.dir = lang ? languageDirection(lang) : "ltr";
  }
}

function makeAttributes(lang: string, hyphenate: boolean): Record<string, string> {
  const attrs: Record<string, string> = {
    "aria-label": t("ui.writingEditor"),
    spellcheck: "false",
    autocorrect: "off",
    autocapitalize: "off",
    writingsuggestions: "false",
    class: "writing-editor",
    // The text is its scroller's stop for the keyboard, editable or read-only alike.
    tabindex: "0",
  };
  if (lang) {
    attrs.lang = lang;
    const digits = languageDigits(lang);
    if (digits) attrs["data-digits"] = digits;
  }
  if (hyphenate) attrs["data-hyphenate"] = "";
  return attrs;
}
