/**
 * The writing-system rules a copy applies to text: ruby written as ruby (or
 * as base and reading) in a language that reads it, and the zero-width
 * spaces Thai text from the web carries between its words taken out. One
 * seam, so the writers never reach the typography modules themselves.
 */

const THAI = "\u0e01-\u0e3a\u0e40-\u0e4e";
const BESIDE_THAI = new RegExp(`(?<=[${THAI}])\\u200b|\\u200b(?=[${THAI}])`, "g");

/** The text without the zero-width spaces that stand right after or right before a Thai character; any other stays the writer's. */
export function withoutThaiBreaks(text: string): string {
  return text.includes("\u200b") ? text.replace(BESIDE_THAI, "") : text;
}

/** How a language's text writes its rubies, or null for a language that does not read them. */
export interface RubyWriter {
  html(text: string): string;
  plain(text: string): string;
}

let rubyFor: (lang: string) => RubyWriter | null = () => null;

/** The ruby writer of a language, or null. */
export function rubyWriter(lang: string | undefined): RubyWriter | null {
  return lang ? rubyFor(lang) : null;
}

/** Installs the ruby rules: given a language tag, its writer or null. */
export function setRubyRules(rules: (lang: string) => RubyWriter | null): void {
  rubyFor = rules;
}
