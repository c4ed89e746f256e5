/**
 * The faces the writer can choose for the interface, the writing view and
 * code, the CSS stacks behind each choice, and the application's own web
 * fonts, loaded on first use. The per-language faces come from the same
 * table the exported page is set from, so window and page name the same
 * faces.
 */
import languageFontsTable from "../../data/language-fonts.json";
import pretendardFile from "pretendard/dist/web/variable/woff2/PretendardVariable.woff2?url";
import "pretendard/dist/web/variable/pretendardvariable-dynamic-subset.css";
import { t } from "../i18n/translate";

/** The three face choices of the settings record. */
export interface TypographySettings {
  interfaceFont: string;
  writingFont: string;
  codeFont: string;
}

export const defaultTypography: Readonly<TypographySettings> = Object.freeze({
  interfaceFont: "system",
  writingFont: "system",
  codeFont: "system",
});

/** One language's faces in the shared table; `linux` names faces of the Noto packages. */
export interface Faces {
  bundled?: string;
  macOS: string[];
  windows: string[];
  linux?: string[];
  text?: { windows: string[] } | null;
}

/** The language fonts table, tag to faces, as the engine reads it. */
export const languageFonts: Readonly<Record<string, Faces>> = languageFontsTable as Record<string, Faces>;

/** The languages written in Han, kana or hangul with faces of their own, in matching order. */
export const cjkLanguages = ["zh-Hans", "zh-Hant", "ja", "ko"] as const;
export type CjkLanguage = (typeof cjkLanguages)[number];

/**
 * The window runs in WebKitGTK on a Linux desktop, so the Latin, interface
 * and code faces of its stacks are ones such a desktop has (the CJK faces
 * after them are reached only for what the faces before them lack): each
 * family the system lacks costs a font lookup
 * for every size and weight the first time it is drawn (about fifteen
 * milliseconds a name for a screen of headings, emphasis and code), and the
 * macOS and Windows interface faces an exported page names would never be
 * found here.
 *
 * The Latin face of a writing stack is the desktop's own, which WebKitGTK
 * knows as `-webkit-system-font` (it finds nothing for `system-ui`). Without
 * a Latin face present ahead of the CJK families, Latin text and the
 * punctuation it shares with CJK text would be set in a CJK face, a curly
 * apostrophe a full square wide.
 */
export const LatinHead = "-webkit-system-font, ";
export const InterfaceStack = "sans-serif";
/** The desktop's own monospace face: what fontconfig gives for `monospace`. */
export const MonoFaces = "monospace";
export const CodeStack = MonoFaces;
/** The stack an exported page's body falls back to. */
export const PageFallback = '-apple-system,BlinkMacSystemFont,"PingFang SC","Microsoft YaHei",sans-serif';

/** A language's system faces: macOS, then Windows, then Linux, in order of preference. */
export function systemFaces(language: string): string[] {
  const faces = languageFonts[language];
  if (!faces) return [];
  return [...faces.macOS, ...faces.windows, ...(faces.linux ?? [])];
}

/** The face the application itself supplies for a language, if any. */
export function bundledFace(language: string): string | undefined {
  return languageFonts[language]?.bundled;
}

const quote = (name: string) => `"${name}"`;

/**
 * The `font-family` value an exported page gives `article:lang(language)`,
 * as the engine writes it; empty for a language that names no face.
 */
export function articleFontFamily(language: string, headings = false): string {
  const faces = languageFonts[language];
  if (!faces) return "";
  const windows = !headings && faces.text ? faces.text.windows : faces.windows;
  const names = [...faces.macOS, ...windows];
  for (const name of faces.linux ?? []) if (!names.includes(name)) names.push(name);
  const parts: string[] = [];
  if (faces.bundled) parts.push(quote(faces.bundled));
  if (faces.macOS.length === 0 && names.length > 0) parts.push("-apple-system,BlinkMacSystemFont");
  parts.push(...names.map(quote));
  return parts.length === 0 ? "" : `${parts.join(",")},${PageFallback}`;
}

/** The families of the matched CJK faces (see cjkMetrics), named in the writing stacks. */
export function syntheticFamilies(han: string): string {
  return `"Kavelu Han ${han}", "Kavelu Kana", "Kavelu Hangul", `;
}

/**
 * The writing stack of a document in `language` (one of the CJK languages),
 * or the default writing stack when none is given.
 */
export function writingStack(language?: string): string {
  const han = language ?? "zh-Hans";
  const names: string[] = [];
  for (const lang of [han, "ja", "ko", "zh-Hans", "zh-Hant"])
    for (const name of systemFaces(lang)) if (!names.includes(name)) names.push(name);
  const faces = names.map(quote).join(", ");
  if (language === undefined) return `${LatinHead}${syntheticFamilies(han)}${faces}, sans-serif`;
  const own = bundledFace(language);
  return `${own ? `${quote(own)}, ` : ""}${syntheticFamilies(han)}${LatinHead}${faces}, sans-serif`;
}

/** One choice of a face list. `labelKey` is a message key; `label` a fixed name. */
export interface FaceEntry {
  id: string;
  labelKey?: string;
  label?: string;
  family: string;
}

/** A writing face: `face` leads a document in a language with faces of its own. */
export interface WritingFace extends FaceEntry {
  face?: string;
  tracking?: string;
  wordSpacing?: string;
}

/** The label a face list shows for an entry, in the interface language. */
export function faceLabel(entry: FaceEntry): string {
  return entry.labelKey ? t(entry.labelKey) : (entry.label ?? entry.id);
}

const defaultWriting = writingStack();

export const interfaceFonts: readonly FaceEntry[] = [
  { id: "system", labelKey: "ui.systemFont", family: InterfaceStack },
  { id: "noto-sans", labelKey: "ui.notoSans", family: `"Noto Sans SC Variable", ${InterfaceStack}` },
  { id: "inter", label: "Inter + Noto Sans SC", family: `"Inter Variable", "Noto Sans SC Variable", ${InterfaceStack}` },
];

export const writingFonts: readonly WritingFace[] = [
  { id: "system", labelKey: "ui.systemFont", family: defaultWriting },
  { id: "noto-sans", labelKey: "ui.notoSans", family: `"Noto Sans SC Variable", ${defaultWriting}` },
  { id: "inter", label: "Inter + Noto Sans SC", family: `"Inter Variable", "Noto Sans SC Variable", ${defaultWriting}` },
  { id: "noto-serif", labelKey: "ui.notoSerif", family: `"Noto Serif SC Variable", ${defaultWriting}` },
  { id: "mono", labelKey: "ui.systemMono", family: `${MonoFaces}, ${defaultWriting}`, face: `${MonoFaces}, ` },
  {
    id: "atkinson",
    label: "Atkinson Hyperlegible Next",
    family: `"Atkinson Hyperlegible Next Variable", ${defaultWriting}`,
    tracking: "0.03em",
    wordSpacing: "0.12em",
  },
  { id: "pretendard", label: "Pretendard", family: `"Pretendard Variable", ${defaultWriting}` },
];

export const codeFonts: readonly FaceEntry[] = [
  { id: "system", labelKey: "ui.systemMono", family: CodeStack },
  { id: "jetbrains-mono", label: "JetBrains Mono", family: `"JetBrains Mono Variable", ${CodeStack}` },
];

function pick<T extends FaceEntry>(list: readonly T[], id: string): T {
  return list.find((entry) => entry.id === id) ?? list[0];
}

/** The writing face a settings record names; an unknown id gives the system face. */
export function writingFace(id: string): WritingFace {
  return pick(writingFonts, id);
}

/**
 * The custom properties the shell element carries so every view inherits
 * the chosen faces: `--font-interface`, `--font-writing`,
 * `--font-writing-face`, `--prose-tracking`, `--prose-word-spacing`,
 * `--font-code`.
 */
export function typographyStyle(settings: TypographySettings): Record<string, string> {
  const writing = writingFace(settings.writingFont);
  const own = writing.face ?? (writing.family.match(/"[^"]* Variable"/g) ?? []).map((name) => `${name}, `).join("");
  return {
    "--font-interface": pick(interfaceFonts, settings.interfaceFont).family,
    "--font-writing": writing.family,
    "--font-writing-face": own,
    "--prose-tracking": writing.tracking ?? "normal",
    "--prose-word-spacing": writing.wordSpacing ?? "normal",
    "--font-code": pick(codeFonts, settings.codeFont).family,
  };
}

/** A web font the application ships: the family it declares and how to declare it. */
export interface WebFontAsset {
  family: string;
  declare: () => Promise<unknown>;
}

/** The shipped web fonts by face id; bundled with the front end, never fetched from outside. */
export const webFontAssets: Readonly<Record<string, WebFontAsset>> = {
  "noto-sans": { family: "Noto Sans SC Variable", declare: () => import("@fontsource-variable/noto-sans-sc/index.css") },
  "noto-serif": { family: "Noto Serif SC Variable", declare: () => import("@fontsource-variable/noto-serif-sc/index.css") },
  inter: {
    family: "Inter Variable",
    declare: () => Promise.all([import("@fontsource-variable/inter/index.css"), import("@fontsource-variable/inter/wght-italic.css")]),
  },
  atkinson: {
    family: "Atkinson Hyperlegible Next Variable",
    declare: () => import("@fontsource-variable/atkinson-hyperlegible-next/index.css"),
  },
  // Declared when the front end starts: every Korean document is set in it.
  pretendard: { family: "Pretendard Variable", declare: () => Promise.resolve() },
  "jetbrains-mono": {
    family: "JetBrains Mono Variable",
    declare: () =>
      Promise.all([import("@fontsource-variable/jetbrains-mono/index.css"), import("@fontsource-variable/jetbrains-mono/wght-italic.css")]),
  },
};

/** The text whose glyph ranges a face fetches at once; the rest come on demand. */
export const FontSample = "让思绪落在纸上 The quiet art of writing 0123456789";

/** How the loader reaches the page's fonts; replaced in tests. */
export interface FontLoader {
  declare(asset: WebFontAsset): Promise<unknown>;
  load(font: string, sample: string): Promise<unknown>;
}

const documentLoader: FontLoader = {
  declare: (asset) => asset.declare(),
  load: (font, sample) => (typeof document !== "undefined" && document.fonts ? document.fonts.load(font, sample) : Promise.resolve()),
};

const loads = new Map<string, Promise<void>>();

/** The asset ids the three choices need: `inter` brings Noto Sans SC as well. */
export function assetsFor(settings: TypographySettings): string[] {
  const ids: string[] = [];
  for (const id of [settings.interfaceFont, settings.writingFont, settings.codeFont]) {
    if (!(id in webFontAssets)) continue;
    if (!ids.includes(id)) ids.push(id);
    if (id === "inter" && !ids.includes("noto-sans")) ids.push("noto-sans");
  }
  return ids;
}

function loadAsset(id: string, loader: FontLoader): Promise<void> {
  const known = loads.get(id);
  if (known) return known;
  const asset = webFontAssets[id];
  const loading = (async () => {
    await loader.declare(asset);
    await loader.load(`400 16px "${asset.family}"`, FontSample);
  })();
  loads.set(id, loading);
  // A failed load is forgotten so the next call tries again.
  loading.catch(() => loads.delete(id));
  return loading;
}

/** Resolves once the web fonts of the three chosen faces are ready; rejects if one fails. */
export async function loadTypography(settings: TypographySettings, loader: FontLoader = documentLoader): Promise<void> {
  await Promise.all(assetsFor(settings).map((id) => loadAsset(id, loader)));
}

/** Forgets every load (tests). */
export function resetFontLoads(): void {
  loads.clear();
}

function primarySubtag(tag: string): string {
  return tag.split(/[-_]/, 1)[0].toLowerCase();
}

function base64(bytes: Uint8Array): string {
  let binary = "";
  const Chunk = 0x8000;
  for (let at = 0; at < bytes.length; at += Chunk) binary += String.fromCharCode(...bytes.subarray(at, at + Chunk));
  return btoa(binary);
}

/**
 * The extra CSS an export of a Korean document carries so the page is set
 * in Pretendard on any computer; empty for other languages and on any
 * failure (the page then falls to the system's Korean faces).
 */
export async function bundledFontsForExport(
  tag: string,
  read: () => Promise<ArrayBuffer> = () => fetch(pretendardFile).then((reply) => {
    if (!reply.ok) throw new Error(`font file: ${reply.status}`);
    return reply.arrayBuffer();
  }),
): Promise<string> {
  if (primarySubtag(tag) !== "ko") return "";
  try {
    const url = `data:font/woff2;base64,${base64(new Uint8Array(await read()))}`;
    return `@font-face{font-family:"Pretendard Variable";font-style:normal;font-weight:45 920;src:url(${url}) format("woff2")}`;
  } catch {
    return "";
  }
}

/**
 * The writing view's per-language rules: a CJK block is set in the chosen
 * web faces first, then in its language's stack. The writing root carries the
 * document's language, so the interface's never reaches these rules; the
 * chosen faces come with an empty fallback because the system face leaves
 * `--font-writing-face` unset, and a `var()` of an unset property would void
 * the whole rule.
 */
export function writingLanguageRules(): string {
  return cjkLanguages
    .map((language) => `.writing-root :lang(${language}),.writing-root:lang(${language}){font-family:var(--font-writing-face,)${writingStack(language)}}`)
    .join("\n");
}
