/**
 * What an export request carries besides the writer's choices: the front end's
 * own drawings of code, formulas, diagrams and alert titles, the fonts that
 * travel with a Korean page and the theme's colours. The drawings belong to the
 * writing view, which this layer may not import, so the window installs them
 * (`setExportRenderings`); until it does, an export carries none of them (no
 * highlights, no formulas, no diagrams), which the engine accepts.
 */
import type { DocumentInfo } from "../../session/documentInfo";
import { documentLanguage } from "../../i18n/document";
import { t } from "../../i18n/translate";
import { bundledFontsForExport } from "../../typography/fonts";
import type { EngineError, LocalizedMessage } from "../errors";

/** The formats an export names; "print" is the print command's own. */
export type ExportFormat = "pdf" | "docx" | "hwpx" | "html" | "png" | "print";

/** The PDF page choices, shared by every dialog of the window. */
export interface PageChoices {
  pageNumbers: boolean;
  breakBeforeH1: boolean;
  bookmarks: boolean;
}

/** The document a conversion reads: its engine record, its text and the flush of pending edits. */
export interface ConversionSession {
  readonly info: DocumentInfo;
  text(): string;
  flush(): Promise<void>;
}

/** The `input` of a `convert` request. */
export type ConversionInput = { kind: "import"; path: string } | ({ kind: "export" } & Record<string, unknown>);

/** The engine's answer to `conversion`. */
export interface ConversionProgress {
  state: "running" | "done" | "error" | "cancelled";
  stage: string;
  markdown: string | null;
  warnings: LocalizedMessage[];
  path: string | null;
  error: EngineError | null;
}

/** The drawings the window supplies; every one may fail or be empty. */
export interface ExportRenderings {
  highlight(markdown: string): Promise<unknown[]>;
  math(markdown: string): Promise<{ math: unknown[]; math_style: string } | null>;
  diagrams(markdown: string, choices: { word: boolean; themed: boolean }): Promise<unknown[]>;
  alerts(): Promise<Record<string, string>>;
}

const NoRenderings: ExportRenderings = {
  highlight: async () => [],
  math: async () => null,
  diagrams: async () => [],
  alerts: async () => ({}),
};

let renderings: ExportRenderings = NoRenderings;

/** Installs the window's drawings for every later export and print. */
export function setExportRenderings(next: ExportRenderings | null): void {
  renderings = next ?? NoRenderings;
}

/** The drawings installed now (none before the window installs them); publishing reads them as exports do. */
export function exportRenderings(): ExportRenderings {
  return renderings;
}

/** The typography choices of the window that an export's page follows. */
export interface PageLook {
  spacing: number;
  headingRules: boolean;
  invertedMarks?: boolean;
}

/** The theme colour tokens an exported page takes, by name without "--". */
export const PALETTE_TOKENS = [
  "ink", "ink-faint", "surface", "prose-heading", "prose-heading-rule", "prose-h6", "prose-link", "prose-quote-line",
  "prose-line", "code-bg", "table-head", "code-comment", "code-keyword", "code-string", "code-number", "code-name",
  "code-type", "code-punctuation", "code-invalid", "mark", "alert-note", "alert-tip", "alert-important", "alert-warning",
  "alert-caution",
] as const;

/** The theme's colours as the page now computes them; tokens the theme leaves unset are left out (the engine's own apply). */
export function themePalette(root: Element = document.documentElement): Record<string, string> {
  const style = getComputedStyle(root);
  const palette: Record<string, string> = {};
  for (const name of PALETTE_TOKENS) {
    const value = style.getPropertyValue(`--${name}`).trim();
    if (value) palette[name] = value;
  }
  return palette;
}

/**
 * The fields every export and the print share, drawn for this text: the code
 * colours (none for Word formats), formulas and fonts (pages only), diagrams
 * (pictures for Word, the page's colours when themed), the alert titles, the
 * notes title and the document language.
 */
export async function renderedFields(markdown: string, lang: string, choices: { word: boolean; themed: boolean }): Promise<Record<string, unknown>> {
  const [highlight, math, diagrams, fonts, alerts] = await Promise.all([
    choices.word ? [] : renderings.highlight(markdown).catch(() => []),
    choices.word ? null : renderings.math(markdown).catch(() => null),
    renderings.diagrams(markdown, choices).catch(() => []),
    choices.word ? "" : bundledFontsForExport(lang),
    renderings.alerts().catch(() => ({})),
  ]);
  return {
    highlight,
    ...(math ? { math: math.math, math_style: math.math_style } : {}),
    ...(diagrams.length ? { diagrams } : {}),
    ...(fonts ? { fonts } : {}),
    alerts,
    notes: t("ui.footnotes"),
    lang,
  };
}

/** The language an export of this document is set in. */
export function exportLanguage(session: ConversionSession): string {
  return documentLanguage(session.info);
}

/** The writer's choices of one export from the dialog. */
export interface ExportChoices extends PageLook {
  format: Exclude<ExportFormat, "print">;
  /** Null asks for a page preview. */
  path: string | null;
  letter: boolean;
  marginMm: number;
  pages: PageChoices;
  /** A template id other than "default"; sent only for Word formats. */
  template: string;
  /** The page in the theme's colours (always so for PNG). */
  themedPage: boolean;
  vertical: boolean;
}

/** Whether a format is a word processor's. */
export const isWordFormat = (format: string): boolean => format === "docx" || format === "hwpx";

/** Flushes the document and builds the export input of the dialog's choices. */
export async function exportInput(session: ConversionSession, choices: ExportChoices, palette: () => Record<string, string> = themePalette): Promise<ConversionInput> {
  await session.flush();
  const word = isWordFormat(choices.format);
  const lang = exportLanguage(session);
  const rendered = await renderedFields(session.text(), lang, { word, themed: choices.themedPage });
  return {
    kind: "export",
    id: session.info.id,
    revision: session.info.revision ?? 0,
    path: choices.path,
    format: choices.format,
    letter: choices.letter,
    margin_mm: choices.marginMm,
    pageNumbers: choices.pages.pageNumbers,
    breakBeforeH1: choices.pages.breakBeforeH1,
    bookmarks: choices.pages.bookmarks,
    ...(word && choices.template !== "default" ? { template: choices.template } : {}),
    ...rendered,
    ...(choices.themedPage ? { palette: palette() } : {}),
    spacing: choices.spacing,
    headingRules: choices.headingRules,
    invertedMarks: choices.invertedMarks ?? true,
    vertical: choices.vertical,
  };
}
