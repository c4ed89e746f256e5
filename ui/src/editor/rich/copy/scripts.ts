/**
 * The writing-system rules a copy applies to text: ruby written as ruby (or
 * as base and reading) in a language that reads it, and the zero-width
 * spaces Thai text from the web carries between its words taken out. One
 * seam over the typography modules, so the writers ask one place.
 */
import { rubyHtml, rubyPlain } from "../../../document/ruby";
import { withoutThaiBreaks } from "../../../document/thaiSegments";
import { languageRules } from "../../../typography/languages";

export { withoutThaiBreaks };

/** How a language's text writes its rubies, or null for a language that does not read them. */
export interface RubyWriter {
  html(text: string): string;
  plain(text: string): string;
}

const WRITER: RubyWriter = { html: rubyHtml, plain: rubyPlain };

/** The ruby writer of a language, or null. */
export function rubyWriter(lang: string | undefined): RubyWriter | null {
  return lang && languageRules(lang)?.ruby ? WRITER : null;
}
