/**
 * CJK face matching: every CJK system face the computer has is offered a
 * second time under a family of our own per script, scaled so its
 * ideographs stand as tall as those of one reference face and given the
 * reference's ascent and descent, so a line mixing Han, kana and hangul
 * keeps one size and one height. Faces are measured once on a canvas; the
 * figures stay in local storage until the platform, the version or the
 * faces table changes.
 */
import { platformName } from "../services/bridge";
import { VERSION } from "../services/version";
import { cjkLanguages, languageFonts, type Faces } from "./fonts";

/** The application version the cache is keyed on. */
export const AppVersion = VERSION;
/** The local-storage entry of the measurements. */
export const CacheEntry = "kavelu.fontMetrics";
/** The id of the style element holding the generated rules. */
export const StyleId = "kavelu-metrics";
/** What is measured: two ideographs every CJK face has, at 100 px. */
export const MeasuringText = "中永";
const MeasuringSize = 100;

export type Weight = 400 | 600 | 700;
export const Weights: readonly Weight[] = [400, 600, 700];

const WeightStyles: Record<Weight, readonly string[]> = {
  400: ["", "Regular", "W3"],
  600: ["Semibold", "SemiBold", "W6", "Bold"],
  700: ["Bold", "W7", "Semibold", "SemiBold", "W6"],
};

export interface FaceMetrics {
  /** For each weight the face has, the `local()` name that loaded it. */
  names: Partial<Record<Weight, string>>;
  /** Ink height of the measuring text. */
  ideograph: number;
  /** The font's own box, from which a line is built. */
  ascent: number;
  descent: number;
}

/** Face name to its metrics, or null for a face this computer lacks. */
export type Measured = Record<string, FaceMetrics | null>;

const Han =
  "U+4E00-9FFF, U+3400-4DBF, U+20000-2FFFF, U+F900-FAFF, U+3000-303F, U+FF00-FF65, U+FFE0-FFEF, U+00B7, U+2014, U+2018-201D, U+2026";

/** The generated families, in the order they are written. */
export const metricFamilies: readonly { family: string; language: string; range: string }[] = [
  { family: "Kavelu Han zh-Hans", language: "zh-Hans", range: Han },
  { family: "Kavelu Han zh-Hant", language: "zh-Hant", range: Han },
  { family: "Kavelu Han ja", language: "ja", range: Han },
  { family: "Kavelu Han ko", language: "ko", range: Han },
  { family: "Kavelu Kana", language: "ja", range: "U+3040-30FF, U+31F0-31FF, U+FF66-FF9F" },
  { family: "Kavelu Hangul", language: "ko", range: "U+AC00-D7A3, U+1100-11FF, U+3130-318F, U+FFA0-FFDC" },
];

/**
 * The `local()` names to try for a face at a weight, in order: for each
 * style, the full name and then the PostScript form; for 600 and 700 the
 * bare name last, for engines that match families and take the weight
 * from the rule.
 */
export function localNames(face: string, weight: Weight): string[] {
  const postScript = face.replace(/\s+/g, "");
  const names: string[] = [];
  for (const style of WeightStyles[weight]) {
    if (style === "") names.push(face);
    else names.push(`${face} ${style}`, `${postScript}-${style}`);
  }
  if (weight !== 400) names.push(face);
  return names;
}

/** A language's faces in matching order: macOS, Windows, then Linux. */
export function languageFaces(table: Readonly<Record<string, Faces>>, language: string): string[] {
  const faces = table[language];
  return faces ? [...faces.macOS, ...faces.windows, ...(faces.linux ?? [])] : [];
}

/** The CJK face a writing font puts first, measured as well. */
export function ownCjkFace(writingFont: string): string | undefined {
  if (writingFont === "noto-sans" || writingFont === "inter") return "Noto Sans SC Variable";
  if (writingFont === "noto-serif") return "Noto Serif SC Variable";
  return undefined;
}

/** The CJK language of an interface language. */
export function interfaceCjk(language: string): string {
  if (language === "zh-TW") return "zh-Hant";
  if (language === "ja" || language === "ko") return language;
  return "zh-Hans";
}

function percent(value: number): string {
  return `${Number(value.toFixed(2))}%`;
}

/** The size, ascent and descent percentages that match a face to the reference. */
export function adjustment(reference: FaceMetrics, face: FaceMetrics): { size: string; ascent: string; descent: string } {
  const scale = Math.min(1.15, Math.max(0.85, reference.ideograph / face.ideograph));
  return {
    size: percent(scale * 100),
    ascent: percent(reference.ascent / scale),
    descent: percent(reference.descent / scale),
  };
}

/**
 * The face every other is matched to: the writing font's own CJK face when
 * measured; else the first measured face of the interface's CJK language,
 * then of zh-Hans, zh-Hant, ja and ko; else none.
 */
export function referenceFace(
  table: Readonly<Record<string, Faces>>,
  measured: Measured,
  language: string,
  own?: string,
): FaceMetrics | undefined {
  if (own && measured[own]) return measured[own] ?? undefined;
  for (const lang of [language, ...cjkLanguages]) {
    for (const face of languageFaces(table, lang)) {
      const metrics = measured[face];
      if (metrics) return metrics;
    }
  }
  return undefined;
}

/** The `@font-face` rules of the generated families, one per line. */
export function metricsCss(table: Readonly<Record<string, Faces>>, measured: Measured, reference?: FaceMetrics): string {
  let css = "";
  for (const { family, language, range } of metricFamilies) {
    const face = languageFaces(table, language).find((name) => measured[name]);
    const metrics = face ? measured[face] : null;
    if (!metrics) continue;
    let sizes = "";
    if (reference) {
      const { size, ascent, descent } = adjustment(reference, metrics);
      sizes = `size-adjust:${size};ascent-override:${ascent};descent-override:${descent};`;
    }
    for (const weight of Weights) {
      const name = metrics.names[weight];
      if (!name) continue;
      css += `@font-face{font-family:"${family}";src:local("${name}");font-weight:${weight};${sizes}unicode-range:${range}}\n`;
    }
  }
  return css;
}

/** The cache key: platform, release and the faces table. */
export function cacheKey(table: Readonly<Record<string, Faces>>, platform: string, release: string): string {
  return JSON.stringify([platform, release, table]);
}

/** Whether the engine's font faces take a size adjustment. */
export function supportsSizeAdjust(): boolean {
  return typeof FontFace !== "undefined" && "sizeAdjust" in FontFace.prototype;
}

/** How faces are found and measured; the page's own fonts and canvas, or a stand-in in tests. */
export interface FaceProbe {
  /** Whether the engine has font faces at all. */
  available(): boolean;
  /** Whether a `local()` face of that name loads at the weight. */
  loads(name: string, weight: Weight): Promise<boolean>;
  /** Measures a system face's 400 name, or null when any figure is missing. */
  measureLocal(name: string): Promise<Omit<FaceMetrics, "names"> | null>;
  /** Waits for a web font family and measures it, or null. */
  measureFamily(family: string): Promise<Omit<FaceMetrics, "names"> | null>;
}

let probeCount = 0;

function measureOnCanvas(family: string): Omit<FaceMetrics, "names"> | null {
  const canvas = document.createElement("canvas");
  const context = canvas.getContext("2d");
  if (!context) return null;
  context.font = `${MeasuringSize}px "${family}"`;
  const text = context.measureText(MeasuringText);
  const figures = {
    ideograph: text.actualBoundingBoxAscent + text.actualBoundingBoxDescent,
    ascent: text.fontBoundingBoxAscent,
    descent: text.fontBoundingBoxDescent,
  };
  return Object.values(figures).every((value) => Number.isFinite(value) && value > 0) ? figures : null;
}

async function localFace(name: string, weight: Weight): Promise<FontFace | null> {
  probeCount += 1;
  const face = new FontFace(`Kavelu Probe ${probeCount}`, `local("${name}")`, { weight: String(weight) });
  try {
    await face.load();
    return face;
  } catch {
    return null;
  }
}

const pageProbe: FaceProbe = {
  available: () => typeof FontFace !== "undefined" && typeof document !== "undefined" && !!document.fonts,
  loads: async (name, weight) => (await localFace(name, weight)) !== null,
  async measureLocal(name) {
    const face = await localFace(name, 400);
    if (!face) return null;
    document.fonts.add(face);
    try {
      return measureOnCanvas(face.family);
    } finally {
      document.fonts.delete(face);
    }
  },
  async measureFamily(family) {
    try {
      await document.fonts.load(`${MeasuringSize}px "${family}"`, MeasuringText);
    } catch {
      return null;
    }
    return measureOnCanvas(family);
  },
};

async function measureSystemFace(name: string, probe: FaceProbe): Promise<FaceMetrics | null> {
  const names: Partial<Record<Weight, string>> = {};
  for (const weight of Weights) {
    for (const candidate of localNames(name, weight)) {
      if (await probe.loads(candidate, weight)) {
        names[weight] = candidate;
        break;
      }
    }
    // A face without its regular weight counts as absent: its other weights are not looked
    // for. Each name looked up holds the page for milliseconds (the desktop's font library
    // walks every installed face), and most faces of the table are another system's.
    if (!names[400]) return null;
  }
  const figures = await probe.measureLocal(names[400]!);
  return figures ? { names, ...figures } : null;
}

interface Cache {
  key: string;
  faces: Measured;
}

function readCache(key: string): Measured {
  try {
    const text = localStorage.getItem(CacheEntry);
    if (!text) return {};
    const cache = JSON.parse(text) as Cache;
    if (cache && cache.key === key && cache.faces && typeof cache.faces === "object") return { ...cache.faces };
  } catch {
    // Unreadable text counts as no cache.
  }
  return {};
}

function writeCache(key: string, faces: Measured): void {
  try {
    localStorage.setItem(CacheEntry, JSON.stringify({ key, faces } satisfies Cache));
  } catch {
    // Not stored: the faces are measured again next time.
  }
}

let latestCall = 0;

/** What `applyFontMetrics` may be given instead of the page's own parts (tests). */
export interface MetricsOptions {
  probe?: FaceProbe;
  table?: Readonly<Record<string, Faces>>;
  platform?: string;
  release?: string;
  sizeAdjust?: boolean;
}

/**
 * Measures what the cache lacks and writes the generated families into the
 * `kavelu-metrics` style element; resolves to whether the element changed.
 * Only the latest of overlapping calls writes the element.
 */
export async function applyFontMetrics(writingFont: string, interfaceLanguage: string, options: MetricsOptions = {}): Promise<boolean> {
  const call = ++latestCall;
  const probe = options.probe ?? pageProbe;
  if (!probe.available()) return false;
  const table = options.table ?? languageFonts;
  const key = cacheKey(table, options.platform ?? platformName(), options.release ?? AppVersion);
  const measured = readCache(key);
  let changed = false;

  for (const language of cjkLanguages) {
    for (const face of languageFaces(table, language)) {
      if (!(face in measured)) {
        measured[face] = await measureSystemFace(face, probe);
        changed = true;
      }
      if (measured[face]) break;
    }
  }
  const own = ownCjkFace(writingFont);
  if (own && !measured[own]) {
    const figures = await probe.measureFamily(own);
    if (figures) {
      measured[own] = { names: {}, ...figures };
      changed = true;
    }
  }
  if (changed) writeCache(key, measured);
  if (call !== latestCall) return false;

  const sizeAdjust = options.sizeAdjust ?? supportsSizeAdjust();
  const reference = sizeAdjust ? referenceFace(table, measured, interfaceCjk(interfaceLanguage), own) : undefined;
  const css = metricsCss(table, measured, reference);
  const element = document.getElementById(StyleId);
  if ((element?.textContent ?? "") === css) return false;
  if (css === "") {
    element?.remove();
    return true;
  }
  const style = element ?? document.head.appendChild(Object.assign(document.createElement("style"), { id: StyleId }));
  style.textContent = css;
  return true;
}
