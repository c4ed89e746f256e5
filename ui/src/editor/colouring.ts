/**
 * Colouring of the source view. The extension values are built once per text
 * language and shared, so a view mounted again over a kept state sees the same
 * values and keeps its parse instead of parsing the document a second time.
 *
 * Markdown is coloured from the first frame; the languages nested in it arrive
 * on demand: a fenced block's language, and HTML (with the CSS and JavaScript
 * inside it), whose parsers are large enough to slow the window's start. A
 * nested region is left plain until its language has loaded, then parsed again.
 */
import type { Extension } from "@codemirror/state";
import { Prec } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import {
  Language, LanguageDescription, LanguageSupport, ParseContext, bracketMatching, syntaxHighlighting,
} from "@codemirror/language";
import { commonmarkLanguage, markdownKeymap, pasteURLAsLink } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { Parser, type Input, type PartialParse, type TreeFragment } from "@lezer/common";
import { parseCode, type MarkdownParser } from "@lezer/markdown";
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
const plainValues = new Map<string, Extension>();

/** HTML in Markdown once loaded: closing tags are not matched, as Markdown's HTML may be split over blocks. */
let html: LanguageSupport | null = null;
let htmlFailed = false;
let htmlLoading: Promise<void> | null = null;

/** Starts the HTML language's fetch once; the promise settles when it has loaded or failed. */
function loadHtml(): Promise<void> {
  htmlLoading ??= import("@codemirror/lang-html").then(
    (module) => {
      html = module.html({ matchClosingTags: false });
    },
    (failure: unknown) => {
      htmlFailed = true;
      console.error("kavelu: HTML colouring", failure);
    },
  );
  return htmlLoading;
}

/** The parser of HTML blocks and tags: HTML's own once loaded, until then one that leaves them plain and asks for a parse again on arrival. */
class HtmlInMarkdown extends Parser {
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    if (html) return html.language.parser.startParse(input, fragments, ranges);
    const until = htmlFailed ? undefined : loadHtml();
    return ParseContext.getSkippingParser(until).startParse(input, fragments, ranges);
  }
}

/** A fenced block's parser: its language's when loaded, else a plain region parsed again once the language arrives. */
function codeParser(info: string): Parser | null {
  const name = /\S*/.exec(info)?.[0] ?? "";
  if (!name) return null;
  const found = LanguageDescription.matchLanguageName(languages, name, true);
  if (!found) return null;
  return found.support ? found.support.language.parser : ParseContext.getSkippingParser(found.load());
}

/** CommonMark with nested code and HTML, its Enter and Backspace keys that keep list and quote markup, and pasting a link over a selection. */
export const markdownSupport = new LanguageSupport(
  new Language(
    commonmarkLanguage.data,
    (commonmarkLanguage.parser as MarkdownParser).configure(parseCode({ codeParser, htmlParser: new HtmlInMarkdown() })),
    [],
    "markdown",
  ),
  [pasteURLAsLink, Prec.high(keymap.of(markdownKeymap))],
);
const markdownBase: Extension = [markdownSupport, ...shared];
let markdownWithHtml: Extension | null = null;

/**
 * Markdown with the shared catalogue for fenced blocks, token classes "tok-…" and bracket
 * matching; with HTML's typing aids (closing a tag on ">") once HTML has loaded.
 */
export function markdownColouring(): Extension {
  if (!html) return markdownBase;
  markdownWithHtml ??= [markdownBase, html.support];
  return markdownWithHtml;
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
  if (input.kind === "markdown") {
    if (html || htmlFailed) return { now: markdownColouring() };
    return { now: markdownBase, later: loadHtml().then(() => (html ? markdownColouring() : null)) };
  }
  const description = languageForName(input.name);
  if (!description) return { now: [] };
  const loaded = plainColouring(description);
  if (loaded) return { now: loaded };
  const later = description.load().then(() => plainColouring(description), () => null);
  return { now: [], later };
}
