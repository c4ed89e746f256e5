/**
 * The onboarding sample: a short letter in the interface language that shows
 * what the writing view does with Markdown. The sixteen letters are part of the
 * front end but each is fetched only when it is asked for.
 */
import { resolveLanguage, type Language } from "../i18n/languages";

// One chunk per letter, fetched on first need.
const LETTERS = import.meta.glob<string>("./samples/*.md", { query: "?raw", import: "default" });

const letterLoader = (language: string) => LETTERS[`./samples/${language}.md`];

/** The interface language whose sample goes with a language tag (English when none does). */
export function sampleLanguage(tag: string): Language {
  return resolveLanguage(tag, [tag]);
}

/** A sample's title: the text of its first level-one heading line, trimmed; empty when there is none. */
export function sampleTitle(text: string): string {
  for (const line of text.split(/\r\n|\r|\n/)) {
    const heading = /^#[ \t\f\v](.*)$/.exec(line);
    if (heading) return heading[1]!.trim();
  }
  return "";
}

export interface Sample {
  text: string;
  title: string;
}

/** A letter as the document starts out: every CR LF and lone CR made LF, so it starts exactly as it reads; and its title. */
export function sampleOf(raw: string): Sample {
  const text = raw.replace(/\r\n?/g, "\n");
  return { text, title: sampleTitle(text) };
}

/** The sample of an interface language (or the English one), with LF line ends whatever the file had, and its title. */
export async function loadSample(language: string): Promise<Sample> {
  const load = letterLoader(sampleLanguage(language)) ?? letterLoader("en")!;
  return sampleOf(await load());
}
