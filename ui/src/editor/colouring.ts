/**
 * Colouring of the source view. The extension values are built once per text
 * language and shared, so a view mounted again over a kept state sees the same
 * values and keeps its parse instead of parsing the document a second time.
 */
import type { Extension } from "@codemirror/state";
import { LanguageDescription, bracketMatching, syntaxHighlighting } from "@codemirror/language";
import { markdown } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { classHighlighter } from "@lezer/highlight";

/** At and above this many bytes nothing is coloured. */
export const COLOUR_LIMIT = 10 * 1024 * 1024;

/** The code-language catalogue fenced blocks and plain-text files are coloured from. */
export const codeLanguages: readonly LanguageDescription[] = languages;

/** Plain-text names that are never coloured, whatever the catalogue would match. */
const PLAIN_NAMES = /\.(?:txt|text|log|csv|tsv|rst|env|ini|cfg|conf)$/i;

/** The language a file name names, or null (never for the plain-text kinds). */
export function languageForName(name: string): LanguageDescription | null {
  if (PLAIN_NAMES.test(name)) return null;
  return LanguageDescription.matchFilename(languages, name.toLowerCase());
}

const shared = [syntaxHighlighting(classHighlighter), bracketMatching()];
let markdownValue: Extension | null = null;
const plainValues = new Map<string, Extension>();

/** Markdown with the shared catalogue for fenced blocks, token classes "tok-…" and bracket matching. */
export function markdownColouring(): Extension {
  markdownValue ??= [markdown({ codeLanguages: languages }), ...shared];
  return markdownValue;
}

/** The colouring of a loaded text language, built once per language. */
export function plainColouring(description: LanguageDescription): Extension | null {
  if (!description.support) return null;
  let value = plainValues.get(description.name);
  if (!value) {
    value = [description.support, ...shared];
    plainValues.set(description.name, value);
  }
  return value;
}

/** What decides whether and how a document is coloured. */
export interface ColourInput {
  bytes: number;
  kind: "markdown" | "text";
  name: string;
  longLines: boolean;
}

/** Whether the document is coloured at all. */
export function colourAllowed(input: ColourInput): boolean {
  return input.bytes < COLOUR_LIMIT && !input.longLines;
}

/**
 * The colouring available right now, and, for a plain-text language not yet
 * loaded, the promise of its arrival (a failed fetch leaves the text plain).
 */
export function colouringFor(input: ColourInput): { now: Extension; later?: Promise<Extension | null> } {
  if (!colourAllowed(input)) return { now: [] };
  if (input.kind === "markdown") return { now: markdownColouring() };
  const description = languageForName(input.name);
  if (!description) return { now: [] };
  const loaded = plainColouring(description);
  if (loaded) return { now: loaded };
  const later = description.load().then(() => plainColouring(description), () => null);
  return { now: [], later };
}
