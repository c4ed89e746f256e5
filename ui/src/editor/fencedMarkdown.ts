/**
 * What the code-language catalogue loads for a block or file marked as Markdown:
 * the source view's own Markdown support. The catalogue's usual loader would bring
 * a second Markdown language, and with it the HTML, CSS and JavaScript parsers,
 * into the page's first script; the build points it here instead.
 */
import type { LanguageSupport } from "@codemirror/language";
import { markdownSupport } from "./colouring";

/** The Markdown support, under the name the catalogue's loader calls. */
export function markdown(): LanguageSupport {
  return markdownSupport;
}
