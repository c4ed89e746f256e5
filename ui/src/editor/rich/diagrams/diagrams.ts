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

/** The configuration Mermaid runs with for a look. */
export function diagramConfig(look: DiagramLook): Record<string, unknown> {
  const themed = Object.keys(look.variables).length > 0;
  return {
    startOnLoad: false,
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

/** The diagram block's renderer. */
export const diagramBlock: Renderer = {
  name: "mermaid",
  load: () => loadDiagrams().then(() => undefined),
  ready: () => engine !== null,
  blank: (source) => source.trim() === "",
  render: async (source) => {
    const svg = await renderDiagram(engine!, source, windowLook());
    keepDiagramPicture(source, svg);
    return svg;
  },
  caret: (source) => source.length,
  loading: "ui.diagramLoading",
  empty: "ui.diagramEmpty",
  sizedBySource: true,
  watch: watchLook,
};
