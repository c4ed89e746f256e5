/**
 * The "Copy for…" services: the publish requests and the shapes of their replies,
 * the document's source for a render (what only the editor knows: code colours,
 * drawn formulas and diagrams, alert titles, the window's colours), the clipboard
 * writes of a copy and its pictures, and the rules the dialog shows (the site path
 * and slug, the check sentences, the size rule).
 *
 * Every request goes out as the engine reads it: the options spread at the top level
 * next to `type`. A kind the engine does not handle yet answers with its error, which
 * the caller shows; nothing here retries or guesses.
 */
import { t } from "../i18n/translate";
import { documentLanguage } from "../i18n/document";
import { choosePath, request, writeClipboardHtml, writeClipboardImage, writeClipboardText } from "../services/bridge";
import { exportRenderings } from "../services/conversion/exportOptions";
import type { DocumentInfo } from "../session/documentInfo";
import { palette } from "../themes/themes";

export type ImageStrategy = "embed" | "steps" | "keep-url";
export type PresetOutput = "html" | "markdown" | "image" | "files";

/** One destination as the engine lists it. */
export interface PublishPreset {
  id: string;
  nameKey: string;
  ready: boolean;
  imageDefault: ImageStrategy;
  imageAllowed: ImageStrategy[];
  output: PresetOutput;
  /** The named looks, the destination's own first. */
  themes: string[];
  /** The width of the column the paste lands in, in CSS pixels. */
  width: number;
}

/** The last publish choice of the document (or of any document). */
export interface PublishRecent {
  preset: string;
  theme?: string | null;
  imageStrategy: string;
}

export interface PublishPresets {
  presets: PublishPreset[];
  last: PublishRecent | null;
  /** The last folder of each site generator. */
  folders?: Record<string, string>;
}

export interface PublishLoss {
  kind: string;
  count: number;
  detail?: string | null;
}

export type CheckKind =
  | "noTitle" | "titleLength" | "digest" | "images" | "imageBytes" | "imagePixels" | "imageType"
  | "externalLinks" | "externalLinksNotes" | "textLength" | "size" | "aiDeclaration";

export interface PublishCheck {
  kind: CheckKind | string;
  level: "info" | "warning";
  value: number;
  limit?: number | null;
  number?: number | null;
  text?: string | null;
}

export interface PublishImage {
  index: number;
  /** Its number among the pictures pasted one by one. */
  step?: number | null;
  src: string;
  alt: string;
  placement: "embedded" | "step" | "url" | "missing";
  mime?: string | null;
  bytes: number;
}

/** A render: `html` is the preview page or the clipboard's HTML (empty: the text goes alone). */
export interface Published {
  preset: string;
  strategy: ImageStrategy;
  title?: string | null;
  html: string;
  text: string;
  images: PublishImage[];
  losses: PublishLoss[];
  preflight: PublishCheck[];
}

/** What the editor knows that the engine does not. */
export interface PublishSource {
  highlight: unknown[];
  math: unknown[];
  mathStyle: string;
  diagrams: unknown[];
  alerts: Record<string, string>;
  notes: string;
  lang: string;
  palette: Record<string, string>;
  spacing: number;
  headingRules: boolean;
  invertedMarks: boolean;
  labels: { image: string; links: string };
}

export interface PublishOptions extends PublishSource {
  id: string;
  revision: number;
  preset: string;
  imageStrategy?: ImageStrategy;
  theme?: string;
}

export type SiteGenerator = "hugo" | "jekyll" | "astro" | "hexo";

export interface SiteOptions {
  generator: SiteGenerator;
  folder: string;
  slug: string;
  /** YYYY-MM-DD. */
  date: string;
  draft: boolean;
  replace?: boolean;
}

/** Either the paths already there (nothing written) or the post written. */
export type SiteWritten = { exists: string[] } | { path: string; shown: string; images: number; missing: string[] };

export type LongRatio = "whole" | "3:4" | "9:16" | "1:1" | "2.35:1";

export interface LongImageOptions {
  ratio: LongRatio;
  width: 750 | 1080 | 1242;
  scale: 2 | 3;
  breaks: "headings" | "auto";
  watermark: string;
  pageNumbers: boolean;
}

export const LONG_IMAGE_DEFAULTS: LongImageOptions = { ratio: "3:4", width: 1080, scale: 3, breaks: "auto", watermark: "", pageNumbers: false };

/** One page of a long image: PNG bytes in Base64 and its size in pixels. */
export interface LongImagePage {
  png: string;
  width: number;
  height: number;
}

/** The typography choices of the settings a render follows. */
export interface PublishLook {
  spacing: number;
  headingRules: boolean;
  invertedMarks: boolean;
}

/** The document a render reads: the parts of a `DocumentSession` used here. */
export interface PublishSession {
  readonly info: DocumentInfo;
  text(): string;
  flush(): Promise<void>;
}

/** How long the long image waits for its choices to settle before it is drawn. */
export const SETTLE_MS = 350;

export const STRATEGIES: readonly { id: ImageStrategy; key: string }[] = [
  { id: "embed", key: "ui.publishEmbed" },
  { id: "steps", key: "ui.publishSteps" },
  { id: "keep-url", key: "ui.publishKeepUrl" },
];

export const THEMES: Readonly<Record<string, string>> = {
  simple: "ui.publishThemeSimple",
  ink: "ui.publishThemeInk",
  teal: "ui.publishThemeTeal",
  orange: "ui.publishThemeOrange",
  night: "ui.publishThemeNight",
};

export const RATIOS: readonly { id: LongRatio; key?: string }[] = [
  { id: "whole", key: "ui.publishRatioWhole" },
  { id: "3:4" },
  { id: "9:16" },
  { id: "1:1" },
  { id: "2.35:1" },
];

export const WIDTHS: readonly LongImageOptions["width"][] = [750, 1080, 1242];
export const SCALES: readonly LongImageOptions["scale"][] = [2, 3];

export const BREAKS: readonly { id: LongImageOptions["breaks"]; key: string }[] = [
  { id: "headings", key: "ui.publishBreaksHeadings" },
  { id: "auto", key: "ui.publishBreaksAuto" },
];

export const GENERATORS: readonly { id: SiteGenerator; name: string }[] = [
  { id: "hugo", name: "Hugo" },
  { id: "jekyll", name: "Jekyll" },
  { id: "astro", name: "Astro" },
  { id: "hexo", name: "Hexo" },
];

/** The loss kinds with a sentence of their own; each sentence takes `count`. */
export const LOSSES: readonly string[] = [
  "styleDropped", "linksFootnotes", "linksText", "headingsCollapsed", "tablesText", "tablesImage", "codeMono", "codeText",
  "codeImage", "inlineCodeText", "mathMathml", "mathText", "mathImage", "footnotesInline", "footnotesDropped",
  "footnotesEndnotes", "tasksGlyph", "alertsQuote", "alertsText", "rubyParens", "rubyBase", "imagesSteps", "imagesRemote",
  "imagesMissing",
];

/** A look's name: the built-in ones translated, any other as it is called. */
export function themeName(look: string): string {
  const key = THEMES[look];
  return key ? t(key) : look;
}

/** The sentence of one loss. */
export function lossSentence(loss: PublishLoss): string {
  if (!LOSSES.includes(loss.kind)) return `${loss.kind}: ${loss.count}`;
  return t(`ui.publishLoss${loss.kind[0]!.toUpperCase()}${loss.kind.slice(1)}`, { count: loss.count });
}

const KiB = 1024;
const MiB = 1048576;

/** A size in bytes as the dialog writes it: whole KB (at least 1) under a megabyte, else MB with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < MiB) return `${Math.max(1, Math.round(bytes / KiB))} KB`;
  return `${(bytes / MiB).toFixed(1)} MB`;
}

/** The sentence of one check; `name` is the destination's name. */
export function checkSentence(check: PublishCheck, name: string): string {
  const limit = check.limit ?? 0;
  const number = check.number ?? 0;
  switch (check.kind) {
    case "noTitle":
      return check.level === "warning" ? t("ui.publishCheckNoTitleRequired", { name }) : t("ui.publishCheckNoTitle");
    case "titleLength":
      return t("ui.publishCheckTitleLength", { count: check.value, limit });
    case "digest":
      return check.text ?? "";
    case "images":
      return t("ui.publishCheckImages", { count: check.value, size: sizeText(limit) });
    case "imageBytes":
      return t("ui.publishCheckImageBytes", { count: check.value, limit: sizeText(limit) });
    case "imagePixels":
      return t("ui.publishCheckImagePixels", { number, width: check.value, name, limit });
    case "imageType":
      return t("ui.publishCheckImageType", { number, type: check.text ?? "", name });
    case "externalLinks":
      return t("ui.publishCheckExternalLinks", { count: check.value });
    case "externalLinksNotes":
      return t("ui.publishCheckExternalLinksNotes", { count: check.value });
    case "textLength":
      return t("ui.publishCheckTextLength", { count: check.value, limit });
    case "size":
      return check.level === "warning"
        ? t("ui.publishCheckSizeOver", { size: sizeText(check.value), limit: sizeText(limit) })
        : t("ui.publishCheckSize", { size: sizeText(check.value) });
    case "aiDeclaration":
      return t("ui.publishCheckAiDeclaration");
    default:
      return `${check.kind}: ${check.value}`;
  }
}

/**
 * A title or file name as a post's slug: NFKC, lower case, every run of other
 * characters than letters, digits, white space and hyphens a space, white space and
 * hyphens run together into one hyphen, at most 80 characters, no trailing hyphen;
 * "post" when nothing is left.
 */
export function slugify(text: string): string {
  const words = text
    .normalize("NFKC")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s-]+/gu, " ")
    .trim()
    .replace(/[\s-]+/gu, "-");
  // Cut by characters, not UTF-16 units, so a letter outside the BMP is never split.
  const cut = Array.from(words).slice(0, 80).join("").replace(/-+$/u, "");
  return cut || "post";
}

/** Where the post will be written inside the site folder; an empty slug shows as "…". */
export function sitePath(generator: SiteGenerator, slug: string, date: string, draft: boolean): string {
  const name = slug || "…";
  switch (generator) {
    case "hugo":
      return `content/posts/${name}/index.md`;
    case "jekyll":
      return draft ? `_drafts/${name}.md` : `_posts/${date}-${name}.md`;
    case "astro":
      return `src/content/blog/${name}.md`;
    case "hexo":
      return draft ? `source/_drafts/${name}.md` : `source/_posts/${name}.md`;
  }
}

/** The local date as YYYY-MM-DD. */
export function today(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/** A document's name without its folder and last extension, for a slug when the article has no title. */
export function fileStem(path: string | null | undefined): string {
  const name = (path ?? "").split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Lists the destinations with the document's last choice and the site folders. */
export function publishPresets(id: string | null): Promise<PublishPresets> {
  return request<PublishPresets>({ type: "publishPresets", id });
}

/** Gathers what the editor knows of a Markdown text, with the look and the document's language. */
export async function sourceOf(markdown: string, lang: string, look: PublishLook): Promise<PublishSource> {
  const renderings = exportRenderings();
  const [highlight, math, diagrams, alerts] = await Promise.all([
    renderings.highlight(markdown).catch(() => []),
    renderings.math(markdown).catch(() => null),
    renderings.diagrams(markdown, { word: true, themed: false }).catch(() => []),
    renderings.alerts().catch(() => ({})),
  ]);
  return {
    highlight,
    math: math?.math ?? [],
    mathStyle: math?.math_style ?? "",
    diagrams,
    alerts,
    notes: t("ui.footnotes"),
    lang,
    palette: palette(),
    spacing: look.spacing,
    headingRules: look.headingRules,
    invertedMarks: look.invertedMarks,
    labels: { image: t("ui.publishImageMark"), links: t("ui.publishLinksTitle") },
  };
}

/** Sends the document's pending edits, then gathers its source for rendering. */
export async function publishSource(session: PublishSession, look: PublishLook): Promise<PublishSource> {
  await session.flush();
  return sourceOf(session.text(), documentLanguage(session.info), look);
}

/** The article drawn for the destination, its `html` the preview page. */
export function previewPublish(options: PublishOptions): Promise<Published> {
  return request<Published>({ type: "publishPreview", ...options });
}

/** Renders for the destination and puts it on the clipboard: HTML with the text as its alternative, or the text alone. */
export async function copyPublish(options: PublishOptions): Promise<Published> {
  const published = await request<Published>({ type: "publishCopy", ...options });
  if (published.html) await writeClipboardHtml(published.html, published.text);
  else await writeClipboardText(published.text);
  return published;
}

/** Writes the document as a static-site post. */
export function writeSite(options: PublishOptions, site: SiteOptions): Promise<SiteWritten> {
  return request<SiteWritten>({ type: "publishSiteWrite", ...options, site });
}

export function renderLongImage(options: PublishOptions, long: LongImageOptions): Promise<{ pages: LongImagePage[]; losses: PublishLoss[] }> {
  return request({ type: "publishLongImage", ...options, long });
}

export function saveLongImage(options: PublishOptions, long: LongImageOptions, folder: string): Promise<{ paths: string[] }> {
  return request({ type: "publishLongImageSave", ...options, long, folder });
}

function bytesOf(base64: string): Uint8Array {
  return Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
}

/** Puts one picture of the document on the clipboard as PNG. */
export async function copyPublishImage(id: string, image: PublishImage): Promise<void> {
  const png = await request<string>({ type: "clipboardImage", id, src: image.src });
  await writeClipboardImage(bytesOf(png), image.src);
}

/** Puts one page of a long image on the clipboard. */
export function copyLongImage(page: LongImagePage): Promise<void> {
  return writeClipboardImage(bytesOf(page.png), "");
}

/** The system's folder picker under the title of what the folder is for (a site's, by default); the folder chosen, or null. */
export function chooseFolder(title: string = t("ui.publishFolder")): Promise<string | null> {
  return choosePath({ directory: true, title });
}

/**
 * Asks questions of which only the latest answer counts. Every `ask` raises the
 * counter and drops a question still waiting to settle; an answer (or failure) is
 * handed on only while its question is the latest. `cancel` makes every question
 * asked so far stale, as closing the dialog does.
 */
export class LatestQuestion {
  private asked = 0;
  private waiting: ReturnType<typeof setTimeout> | null = null;

  ask<T>(run: () => Promise<T>, answer: (value: T) => void, failure: (error: unknown) => void, settleMs = 0): number {
    const question = ++this.asked;
    this.clearWaiting();
    const send = () => {
      this.waiting = null;
      run().then(
        (value) => question === this.asked && answer(value),
        (error) => question === this.asked && failure(error),
      );
    };
    if (settleMs > 0) this.waiting = setTimeout(send, settleMs);
    else send();
    return question;
  }

  /** Whether `question` is still the latest. */
  isLatest(question: number): boolean {
    return question === this.asked;
  }

  cancel(): void {
    this.asked++;
    this.clearWaiting();
  }

  private clearWaiting(): void {
    if (this.waiting !== null) clearTimeout(this.waiting);
    this.waiting = null;
  }
}
