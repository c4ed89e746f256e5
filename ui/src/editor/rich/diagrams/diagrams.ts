/**
 * Diagrams: a fenced code block in the `mermaid` language drawn by Mermaid,
 * loaded the first time a diagram needs drawing. Mermaid runs at its strict
 * security level with labels as SVG text, and what it draws is cleaned once
 * more before it reaches the page: a diagram in a file is outside input, and
 * nothing in it may run, load or navigate.
 */
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Renderer } from "../rendered";
import { keepDiagramPicture } from "./pictures";

/** The part of Mermaid the writing view and the export use. */
export interface Mermaid {
  initialize(config: Record<string, unknown>): void;
  render(id: string, source: string): Promise<{ svg: string }>;
}

/** How diagrams look: the font, light or dark, and the theme's colours. */
export interface DiagramLook {
  fontFamily: string;
  dark: boolean;
  /** Mermaid's theme variables taken from the interface theme; empty for the page look. */
  variables: Record<string, string>;
}

let engine: Mermaid | null = null;
let loading: Promise<Mermaid> | null = null;
let configured = "";
let drawings = 0;

/** Loads Mermaid once; a load that failed is tried again next time. */
export function loadDiagrams(): Promise<Mermaid> {
  if (engine) return Promise.resolve(engine);
  loading ??= import("mermaid").then(
    (module) => (engine = ((module as { default?: unknown }).default ?? module) as Mermaid),
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** Mermaid if it has arrived. */
export function diagramEngine(): Mermaid | null {
  return engine;
}

/** Whether a fence's language names a diagram: its first word, in any case, is "mermaid". */
export function isDiagram(language: string): boolean {
  return (language.trim().split(/\s/)[0] ?? "").toLowerCase() === "mermaid";
}

const THEME_VARIABLES: readonly (readonly [string, string])[] = [
  ["background", "--surface"],
  ["primaryColor", "--code-bg"],
  ["mainBkg", "--code-bg"],
  ["primaryTextColor", "--ink"],
  ["textColor", "--ink"],
  ["primaryBorderColor", "--accent"],
  ["nodeBorder", "--accent"],
  ["lineColor", "--ink-soft"],
  ["edgeLabelBackground", "--surface"],
];

/** The look of the window: the writing font, dark when the page's colour scheme is, the theme's colours. */
export function windowLook(root: Element = document.documentElement): DiagramLook {
  const style = getComputedStyle(root);
  const dark = /\bdark\b/.test(style.colorScheme ?? "") && !/\blight\b/.test(style.colorScheme ?? "");
  const variables: Record<string, string> = {};
  for (const [name, property] of THEME_VARIABLES) {
    const value = style.getPropertyValue(property).trim();
    if (value) variables[name] = value;
  }
  return { fontFamily: style.getPropertyValue("--font-writing").trim(), dark, variables };
}

/** The look of an exported page that does not follow the window: the default theme, in the writing font. */
export function pageLook(root: Element = document.documentElement): DiagramLook {
  return { fontFamily: getComputedStyle(root).getPropertyValue("--font-writing").trim(), dark: false, variables: {} };
}

/**
 * The layout diagrams are placed with unless one asks for another: Mermaid's
 * own default is ELK, one and a half megabytes of code to fetch and compile
 * before the first picture, and slower on every one after; a diagram that
 * names ELK in its configuration still gets it.
 */
export const DiagramLayout = "dagre";

/** The configuration Mermaid runs with for a look. */
export function diagramConfig(look: DiagramLook): Record<string, unknown> {
  const themed = Object.keys(look.variables).length > 0;
  return {
    startOnLoad: false,
    layout: DiagramLayout,
    securityLevel: "strict",
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    suppressErrorRendering: true,
    theme: look.dark ? "dark" : "default",
    fontFamily: look.fontFamily || undefined,
    themeVariables: themed ? { darkMode: look.dark, fontFamily: look.fontFamily || undefined, ...look.variables } : { fontFamily: look.fontFamily || undefined },
  };
}

const DROPPED_ELEMENTS = new Set(["script", "iframe", "object", "embed", "foreignobject", "animate", "set", "animatemotion", "animatetransform", "handler", "listener"]);
const LINK_ATTRIBUTES = new Set(["href", "xlink:href", "src", "action", "formaction"]);

/**
 * The SVG with nothing that can run, load or navigate: no script or embedding
 * elements, no event attributes, no links but those to `#` places in the page.
 */
export function cleanSvg(svg: string): string {
  const parsed = new DOMParser().parseFromString(svg, "image/svg+xml");
  const root = parsed.documentElement;
  if (!root || root.nodeName.toLowerCase() !== "svg" || parsed.getElementsByTagName("parsererror").length > 0) return "";
  const walk = (element: Element) => {
    for (const child of [...element.children]) {
      if (DROPPED_ELEMENTS.has(child.localName.toLowerCase())) child.remove();
      else walk(child);
    }
    for (const attribute of [...element.attributes]) {
      const name = attribute.name.toLowerCase();
      const value = attribute.value.trim();
      if (name.startsWith("on")) element.removeAttribute(attribute.name);
      else if (LINK_ATTRIBUTES.has(name) && !value.startsWith("#")) element.removeAttribute(attribute.name);
      else if (name === "style" && /url\s*\(|expression\s*\(|javascript:/i.test(value)) element.removeAttribute(attribute.name);
    }
    if (element.localName.toLowerCase() === "style" && /@import|url\s*\(\s*['"]?\s*(?!#|data:)/i.test(element.textContent ?? "")) {
      element.textContent = (element.textContent ?? "").replace(/@import[^;]*;?/gi, "").replace(/url\s*\(\s*['"]?\s*(?!#|data:)[^)]*\)/gi, "none");
    }
  };
  walk(root);
  return new XMLSerializer().serializeToString(root);
}

/** Mermaid's message as one line: "Mermaid: " and its first line. */
export function mermaidMessage(error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === "string" ? error : String((error as { str?: string })?.str ?? error);
  return `Mermaid: ${raw.split("\n").map((line) => line.trim()).find((line) => line !== "") ?? ""}`;
}

/**
 * A diagram drawn as SVG in the look. Mermaid is configured again only when
 * the look changed; each drawing gets an element id of its own.
 */
export async function renderDiagram(mermaid: Mermaid, source: string, look: DiagramLook): Promise<string> {
  const key = JSON.stringify(look);
  if (key !== configured) {
    mermaid.initialize(diagramConfig(look));
    configured = key;
  }
  let svg: string;
  try {
    ({ svg } = await mermaid.render(`kavelu-diagram-${++drawings}`, source));
  } catch (error) {
    throw new Error(mermaidMessage(error));
  }
  const clean = cleanSvg(svg);
  if (!clean) throw new Error("Mermaid: the picture could not be read");
  return clean;
}

/** Redraws when the page's theme attribute or style changes the look. */
function watchLook(_view: EditorView, redraw: () => void): () => void {
  if (typeof MutationObserver !== "function") return () => {};
  let last = JSON.stringify(windowLook());
  const observer = new MutationObserver(() => {
    const now = JSON.stringify(windowLook());
    if (now === last) return;
    last = now;
    redraw();
  });
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style", "class"] });
  return () => observer.disconnect();
}

/** At most this many diagrams of a document are drawn ahead of their blocks. */
export const EARLY_DIAGRAMS = 4;

// Drawings started before their block asked, by look and source; a block takes its own once.
const early = new Map<string, Promise<string>>();
const earlyKey = (look: DiagramLook, source: string) => `${JSON.stringify(look)}\n${source}`;

/**
 * The sources of the first `limit` diagrams of a Markdown text: fences at the
 * start of a line whose language is a diagram's, their lines as the writing
 * view's block holds them (the fence's own lines left out).
 */
export function diagramSources(markdown: string, limit: number = EARLY_DIAGRAMS): string[] {
  const sources: string[] = [];
  const lines = markdown.split("\n");
  for (let at = 0; at < lines.length && sources.length < limit; at++) {
    const open = /^(`{3,}|~{3,})(.*)$/.exec(lines[at]!);
    if (!open || !isDiagram(open[2]!) || (open[1]![0] === "`" && open[2]!.includes("`"))) continue;
    const fence = open[1]!;
    const body: string[] = [];
    let end = at + 1;
    for (; end < lines.length; end++) {
      const close = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(lines[end]!);
      if (close && close[1]![0] === fence[0] && close[1]!.length >= fence.length) break;
      body.push(lines[end]!);
    }
    sources.push(body.join("\n"));
    at = end;
  }
  return sources;
}

/**
 * Fetches the diagram engine and starts drawing a text's first diagrams while
 * the writing view is still being built, so the blocks find their pictures
 * under way instead of starting from nothing. A drawing that fails is left to
 * the block, which draws again and says why.
 */
export function preloadDiagrams(markdown: string): void {
  const sources = diagramSources(markdown).filter((source) => source.trim() !== "");
  if (sources.length === 0) return;
  void loadDiagrams().then(
    (mermaid) => {
      const look = windowLook();
      for (const source of sources) {
        const key = earlyKey(look, source);
        if (early.has(key)) continue;
        const drawing = renderDiagram(mermaid, source, look);
        drawing.catch(() => early.delete(key));
        early.set(key, drawing);
        while (early.size > EARLY_DIAGRAMS) early.delete(early.keys().next().value!);
      }
    },
    () => undefined,
  );
}

/** The drawing started ahead for this look and source, taken so it is used once. */
function takeEarly(look: DiagramLook, source: string): Promise<string> | undefined {
  const key = earlyKey(look, source);
  const drawing = early.get(key);
  early.delete(key);
  return drawing;
}

/** The diagram block's renderer. */
export const diagramBlock: Renderer = {
  name: "mermaid",
  load: () => loadDiagrams().then(() => undefined),
  ready: () => engine !== null,
  blank: (source) => source.trim() === "",
  render: async (source) => {
    const look = windowLook();
    const svg = await (takeEarly(look, source) ?? renderDiagram(engine!, source, look));
    keepDiagramPicture(source, svg);
    return svg;
  },
  caret: (source) => source.length,
  loading: "ui.diagramLoading",
  empty: "ui.diagramEmpty",
  sizedBySource: true,
  watch: watchLook,
};
