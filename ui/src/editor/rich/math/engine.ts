/**
 * KaTeX, brought in the first time a formula needs drawing, so a document
 * without formulas never loads it; and what exports need of it: every
 * formula of a document drawn once, and KaTeX's stylesheet with its fonts
 * inside, for a page that stands alone.
 */
import { base64Of } from "../../../files/assets";
import { formula, renderFormula, scanFormulas, type Katex } from "./formula";

let engine: Katex | null = null;
let loading: Promise<Katex> | null = null;

const FONT_FILES = import.meta.glob("/node_modules/katex/dist/fonts/*.woff2", { query: "?url", import: "default" }) as Record<string, () => Promise<string>>;

/** KaTeX's stylesheet with every font declaration naming only its WOFF2 file, at the address `fontUrl` gives for it. */
async function katexSheet(fontUrl: (name: string, url: string) => Promise<string | undefined>): Promise<string> {
  const css = ((await import("katex/dist/katex.min.css?raw")) as { default: string }).default;
  const fonts = new Map<string, string>();
  await Promise.all(
    Object.entries(FONT_FILES).map(async ([path, url]) => {
      const name = path.slice(path.lastIndexOf("/") + 1);
      const address = await fontUrl(name, await url());
      if (address) fonts.set(name, address);
    }),
  );
  return css.replace(/src:([^;}]*)/g, (declaration, sources: string) => {
    const woff2 = /url\(["']?(?:[^)"']*\/)?([^/)"']+\.woff2)["']?\)/.exec(sources);
    const address = woff2 ? fonts.get(woff2[1]!) : undefined;
    return address ? `src:url(${address}) format("woff2")` : declaration;
  });
}

// The page's copy of the stylesheet: fonts from the application itself, WOFF2 only.
async function applyKatexSheet(): Promise<void> {
  if (typeof document === "undefined" || document.getElementById("kavelu-katex")) return;
  const sheet = await katexSheet(async (_name, url) => url);
  const style = document.createElement("style");
  style.id = "kavelu-katex";
  style.textContent = sheet;
  document.head.append(style);
}

/** Loads KaTeX (with its stylesheet and fonts) once; a load that failed is tried again next time. */
export function loadMath(): Promise<Katex> {
  if (engine) return Promise.resolve(engine);
  loading ??= Promise.all([import("katex"), applyKatexSheet()]).then(
    ([module]) => (engine = ((module as { default?: unknown }).default ?? module) as Katex),
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** KaTeX if it has arrived. */
export function mathEngine(): Katex | null {
  return engine;
}

/** One formula as an export receives it. */
export interface ExportedFormula {
  tex: string;
  display: boolean;
  html: string;
}

/** KaTeX's stylesheet in which every `src:` naming one of its WOFF2 fonts holds that font as a `data:` URL. */
export function katexStyle(): Promise<string> {
  return katexSheet(async (_name, url) => {
    // The build keeps the smallest faces inside itself as `data:` URLs already.
    if (url.startsWith("data:font/woff2;base64,")) return url;
    try {
      const reply = await fetch(url);
      return reply.ok ? `data:font/woff2;base64,${base64Of(new Uint8Array(await reply.arrayBuffer()))}` : undefined;
    } catch {
      // A font that cannot be read stays named by its address.
      return undefined;
    }
  });
}

/**
 * Every formula of the Markdown drawn once (same display kind and trimmed TeX
 * is one drawing), with the stylesheet; null for a document without formulas,
 * or when none could be drawn. A formula KaTeX cannot read is left out and
 * stays TeX on the page.
 */
export async function mathForExport(markdown: string): Promise<{ math: ExportedFormula[]; math_style: string } | null> {
  const found = scanFormulas(markdown);
  if (found.length === 0) return null;
  const katex = await loadMath();
  const seen = new Set<string>();
  const math: ExportedFormula[] = [];
  for (const item of found) {
    const f = formula(item.source);
    if (!f) continue;
    const tex = f.tex.trim();
    const key = `${f.display}\n${tex}`;
    if (tex === "" || seen.has(key)) continue;
    seen.add(key);
    try {
      math.push({ tex, display: f.display, html: renderFormula(katex, tex, f.display) });
    } catch {
      // Left as TeX.
    }
  }
  if (math.length === 0) return null;
  return { math, math_style: await katexStyle() };
}
