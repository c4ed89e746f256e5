/**
 * Inline syntax the writing view carries as the exact text it was written
 * with: formulas in a line (`math_inline`), footnote references
 * (`footnote_ref`), wiki links and embeds (HTML leaves holding their source),
 * and highlights (`==text==`, the `highlight` mark). Only text that is the
 * source's own is read, so an escaped `\$` or `\==` stays text; the writer
 * gives each back as it was read, and writes HTML that cannot start a block
 * where it stood (`inlineHtml`).
 */
import type { Html, Nodes, Parent, PhrasingContent, Text } from "mdast";
import type { Processor } from "unified";
import { $markSchema, $nodeSchema, $remark } from "@milkdown/kit/utils";
import { htmlSchema } from "@milkdown/kit/preset/commonmark";

// ---- the patterns ----

/** A brace group holding formula units, at most three levels deep; a `$` in it is no closer. */
const group = (depth: number): string => {
  const unit = depth === 0 ? String.raw`[^\n\\{}]|\\[^\n]` : String.raw`[^\n\\{}]|\\[^\n]|${group(depth - 1)}`;
  return String.raw`\{(?:${unit})*\}`;
};
const UNIT = String.raw`(?:[^$\n\\{}]|\\[^\n]|${group(2)})`;

/**
 * A single-dollar formula: a `$` not followed by white space or `$`, units
 * that are no bare `$`, line break or stray brace, a last unit that is not
 * white space, and a `$` not followed by a digit (`$5 and $10` is a price).
 */
export const DOLLAR_MATH = String.raw`\$(?![\s$])${UNIT}*(?<!\s)\$(?!\d)`;
const DOUBLE_MATH = String.raw`\$\$[^\n]+?\$\$`;
const WIKI = String.raw`!?\[\[[^[\]\n]+\]\]`;
const PAREN_MATH = String.raw`\\\((?=\S)(?:(?!\\\()[^\n])*?(?<=\S)\\\)`;

/** Carried inline syntax in text the reader gave as it stands in the source. */
export const INLINE = new RegExp(`${DOUBLE_MATH}|${DOLLAR_MATH}|${WIKI}`, "gu");
/** The same, searched in the source itself (none after a backslash), plus `\(…\)` formulas. */
export const SOURCE_INLINE = new RegExp(`(?<!\\\\)(?:${DOUBLE_MATH}|${DOLLAR_MATH}|${WIKI}|${PAREN_MATH})`, "gu");

interface InlineMath {
  type: "inlineMath";
  value: string;
  position?: Text["position"];
}

export interface FootnoteRef {
  type: "footnoteRef";
  label: string;
  value: string;
  position?: Text["position"];
}

/** A cut-out piece: a formula or a wiki link, with its source text. */
function piece(value: string): InlineMath | Html {
  return value.startsWith("[") || value.startsWith("!") ? { type: "html", value } : { type: "inlineMath", value };
}

/**
 * Whether a text node's value is exactly what the source says: the same lines,
 * each later one behind a prefix of blanks, tabs and `>` that the reader took
 * off, and only white space after each.
 */
export function verbatim(value: string, source: string): boolean {
  // Most text is the source itself, and is then verbatim unless a later line starts with what a reader takes off.
  if (value === source) return !/\n[ \t>]/.test(value);
  const read = value.split("\n");
  const own = source.split("\n");
  if (read.length !== own.length) return false;
  for (let i = 0; i < read.length; i++) {
    const line = own[i]!;
    const start = i === 0 ? 0 : /^[ \t>]*/.exec(line)![0].length;
    if (!line.startsWith(read[i]!, start)) return false;
    if (line.slice(start + read[i]!.length).trim() !== "") return false;
  }
  return true;
}

const ASCII_PUNCT = /[!-/:-@[-`{-~]/;

/**
 * The source stretch of each character of the reader's text, walking the two
 * side by side (an escape is its character, quote markers and blanks in the
 * source are skipped), or null where they disagree in any other way.
 */
function sourceMap(value: string, source: string): { from: number[]; to: number[] } | null {
  const from: number[] = [];
  const to: number[] = [];
  let s = 0;
  for (let t = 0; t < value.length; ) {
    if (s >= source.length) return null;
    const c = source[s]!;
    const width = c === "\\" && ASCII_PUNCT.test(source[s + 1] ?? "") && value[t] === source[s + 1] ? 2 : c === value[t] ? 1 : 0;
    if (width > 0) {
      from.push(s);
      to.push(s + width);
      s += width;
      t++;
    } else if (c === " " || c === "\t" || c === ">") s++;
    else return null;
  }
  return { from, to };
}

type Cut = { from: number; to: number; value: string };

const mayHold = (value: string) => value.includes("$") || value.includes("[[");

/** The carried pieces of one text node, in text offsets; verbatim pieces are the source's own. */
function cutsOf(node: Text, text: string): { cuts: Cut[]; own: boolean } {
  const from = node.position?.start.offset;
  const to = node.position?.end.offset;
  if (from === undefined || to === undefined) return { cuts: [], own: false };
  const source = text.slice(from, to);
  if (verbatim(node.value, source)) {
    const cuts: Cut[] = [];
    // Every piece holds a `$` or a `[[`.
    if (mayHold(node.value)) for (const m of node.value.matchAll(INLINE)) cuts.push({ from: m.index, to: m.index + m[0].length, value: m[0] });
    return { cuts, own: true };
  }
  if (!source.includes("\\")) return { cuts: [], own: false };
  const matches = [...source.matchAll(SOURCE_INLINE)];
  if (matches.length === 0) return { cuts: [], own: false };
  const map = sourceMap(node.value, source);
  if (!map) return { cuts: [], own: false };
  const cuts: Cut[] = [];
  for (const m of matches) {
    // The piece must begin and end where characters of the text do.
    const a = map.from.indexOf(m.index);
    const b = map.to.indexOf(m.index + m[0].length, a) + 1;
    if (a < 0 || b <= a) continue;
    if (cuts.length > 0 && a < cuts[cuts.length - 1]!.to) continue;
    cuts.push({ from: a, to: b, value: m[0] });
  }
  return { cuts, own: false };
}

/**
 * Formulas and wiki links inside text become their own nodes holding their
 * source; footnote references become `footnoteRef`s and reference-style links
 * and images HTML leaves, each with its exact source. Then highlights are read
 * from text that is the source's own.
 */
export function carryInline(node: Nodes, text: string): void {
  if (!("children" in node)) return;
  const parent = node as Parent;
  // The text that is the source's own is only looked at for highlights, which need a `==`.
  const own = parent.children.some((child) => child.type === "text" && child.value.includes("==")) ? new WeakSet<object>() : null;
  const children: Parent["children"] = [];
  for (const child of parent.children) {
    const from = child.position?.start.offset;
    const to = child.position?.end.offset;
    if ((child.type === "linkReference" || child.type === "imageReference") && from !== undefined && to !== undefined) {
      children.push({ type: "html", value: text.slice(from, to), position: child.position } as Html);
      continue;
    }
    if (child.type === "footnoteReference" && from !== undefined && to !== undefined) {
      const value = text.slice(from, to);
      children.push({ type: "footnoteRef", label: value.slice(2, -1), value, position: child.position } as unknown as PhrasingContent);
      continue;
    }
    if (child.type === "text") {
      const { cuts, own: whole } = cutsOf(child, text);
      if (cuts.length === 0) {
        if (whole) own?.add(child);
        children.push(child);
        continue;
      }
      let at = 0;
      for (const cut of cuts) {
        if (cut.from > at) {
          const before: Text = { type: "text", value: child.value.slice(at, cut.from) };
          if (whole) own?.add(before);
          children.push(before);
        }
        children.push(piece(cut.value) as PhrasingContent);
        at = cut.to;
      }
      if (at < child.value.length) {
        const after: Text = { type: "text", value: child.value.slice(at) };
        if (whole) own?.add(after);
        children.push(after);
      }
      continue;
    }
    carryInline(child as Nodes, text);
    children.push(child);
  }
  parent.children = children;
  if (own && children.some((c) => c.type === "text" && own.has(c) && c.value.includes("=="))) {
    parent.children = carryHighlights(children as PhrasingContent[], (c) => own.has(c)) as Parent["children"];
  }
}

interface Run {
  child: number;
  at: number;
  open: boolean;
  close: boolean;
}

const isBlank = (c: string | undefined) => c !== undefined && /\s/.test(c);

/**
 * `==text==` in the parent's children: runs of exactly two `=` in text that is
 * the source's own open and close on the terms `**` has, paired left to right;
 * what lies between a pair becomes one `highlight`.
 */
export function carryHighlights(children: PhrasingContent[], own: (node: Text) => boolean): PhrasingContent[] {
  const runs: Run[] = [];
  children.forEach((child, index) => {
    if (child.type !== "text" || !own(child)) return;
    const value = child.value;
    for (const m of value.matchAll(/(?<!=)==(?!=)/g)) {
      const before = m.index > 0 ? value[m.index - 1] : neighbour(children[index - 1], -1);
      const after = m.index + 2 < value.length ? value[m.index + 2] : neighbour(children[index + 1], 1);
      runs.push({ child: index, at: m.index, open: after !== undefined && !isBlank(after), close: before !== undefined && !isBlank(before) });
    }
  });
  const pairs: [Run, Run][] = [];
  let opener: Run | null = null;
  for (const run of runs) {
    const adjacent = opener !== null && opener.child === run.child && opener.at + 2 === run.at;
    if (opener && run.close && !adjacent) {
      pairs.push([opener, run]);
      opener = null;
    } else if (run.open && !opener) opener = run;
  }
  let out = children;
  for (const [open, close] of pairs.reverse()) {
    const first = out[open.child] as Text;
    const last = out[close.child] as Text;
    const inner: PhrasingContent[] = [];
    const head: PhrasingContent[] = [];
    const tail: PhrasingContent[] = [];
    if (open.at > 0) head.push({ type: "text", value: first.value.slice(0, open.at) });
    if (open.child === close.child) {
      const middle = first.value.slice(open.at + 2, close.at);
      if (middle) inner.push({ type: "text", value: middle });
    } else {
      const rest = first.value.slice(open.at + 2);
      if (rest) inner.push({ type: "text", value: rest });
      inner.push(...out.slice(open.child + 1, close.child));
      const lead = last.value.slice(0, close.at);
      if (lead) inner.push({ type: "text", value: lead });
    }
    if (close.at + 2 < last.value.length) tail.push({ type: "text", value: last.value.slice(close.at + 2) });
    const mark = { type: "highlight", children: inner } as unknown as PhrasingContent;
    out = [...out.slice(0, open.child), ...head, mark, ...tail, ...out.slice(close.child + 1)];
  }
  return out;
}

function neighbour(node: PhrasingContent | undefined, side: -1 | 1): string | undefined {
  if (!node) return undefined;
  if (node.type === "text") return side < 0 ? node.value[node.value.length - 1] : node.value[0];
  return "x";
}

// ---- writing ----

const BLOCK_TAGS = new Set([
  "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col", "colgroup", "dd",
  "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
  "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr", "html", "iframe", "legend", "li", "link", "main", "menu",
  "menuitem", "nav", "noframes", "ol", "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody",
  "td", "tfoot", "th", "thead", "title", "tr", "track", "ul",
]);

/** Whether HTML could start an HTML block after a line break (the kinds that interrupt a paragraph). */
export function canStartHtmlBlock(value: string): boolean {
  if (/^<(?:script|pre|style|textarea)(?:[\s>]|$)/i.test(value)) return true;
  if (value.startsWith("<!--") || value.startsWith("<?") || /^<![A-Za-z]/.test(value) || value.startsWith("<![CDATA[")) return true;
  const tag = /^<\/?([A-Za-z][A-Za-z0-9]*)(?:[\s>]|\/>|$)/.exec(value);
  return tag !== null && BLOCK_TAGS.has(tag[1]!.toLowerCase());
}

/** A highlight's inner text with `==` around it, white space at either edge left outside. */
export function marked(inner: string): string {
  let end = inner.length;
  while (end > 0 && /\s/.test(inner[end - 1]!)) end--;
  if (end === 0) return inner;
  let start = 0;
  while (/\s/.test(inner[start]!)) start++;
  return `${inner.slice(0, start)}==${inner.slice(start, end)}==${inner.slice(end)}`;
}

type Handle = (node: never, parent: unknown, state: WriterState, info: unknown) => string;
interface WriterState {
  enter(name: string): () => void;
  containerPhrasing(node: unknown, info: unknown): string;
}

/** The writer's handlers for the carried inline nodes, as a plugin of the writer's processor. */
export function inlineWriter(this: Processor): void {
  const data = this.data() as { toMarkdownExtensions?: unknown[] };
  const verbatimText: Handle = (node: { value: string }) => node.value;
  const handlers: Record<string, Handle> = {
    inlineMath: verbatimText,
    inlineHtml: verbatimText,
    footnoteRef: (node: FootnoteRef) => node.value || `[^${node.label}]`,
    highlight: (node: Parent, _parent, state, info) => {
      const exit = state.enter("highlight");
      const inner = state.containerPhrasing(node, { ...(info as object), before: "=", after: "=" });
      exit();
      return marked(inner);
    },
  };
  (data.toMarkdownExtensions ??= []).push({ handlers });
}

/** The writer's handlers for the carried inline nodes. */
export const inlineWriting = $remark("kaveluInlineWriting", () => inlineWriter);

/** HTML that cannot start a block is written where it stood, never moved onto the line before. */
export const htmlInPlace = htmlSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    toMarkdown: {
      match: (node) => node.type.name === "html",
      runner: (state, node) => {
        const value = node.attrs.value as string;
        state.addNode(canStartHtmlBlock(value) ? "html" : "inlineHtml", undefined, value);
      },
    },
  };
});

/** A formula in a line: its text is its source, delimiters and all. */
export const mathInlineSchema = $nodeSchema("math_inline", () => ({
  group: "inline",
  inline: true,
  content: "text*",
  marks: "",
  code: true,
  parseDOM: [{ tag: 'span[data-type="math"]', preserveWhitespace: "full" }],
  toDOM: () => ["span", { "data-type": "math", class: "math-inline" }, 0],
  parseMarkdown: {
    match: ({ type }) => type === "inlineMath",
    // Added whole: closing a node would drop the marks open around it.
    runner: (state, node, type) => {
      const value = node.value as string;
      state.addNode(type, undefined, value ? [state.schema.text(value)] : undefined);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "math_inline",
    runner: (state, node) => {
      if (node.textContent) state.addNode("inlineMath", undefined, node.textContent);
    },
  },
}));

/** A footnote reference, `[^label]`, stepped over as one character. */
export const footnoteRefSchema = $nodeSchema("footnote_ref", () => ({
  group: "inline",
  inline: true,
  atom: true,
  selectable: false,
  attrs: { label: { default: "", validate: "string" } },
  leafText: (node) => `[^${node.attrs.label as string}]`,
  parseDOM: [{ tag: 'sup[data-type="footnote-ref"]', getAttrs: (dom) => ({ label: (dom as HTMLElement).dataset.label ?? "" }) }],
  toDOM: (node) => ["sup", { "data-type": "footnote-ref", "data-label": node.attrs.label, class: "footnote-ref" }],
  parseMarkdown: {
    match: ({ type }) => type === "footnoteRef",
    runner: (state, node, type) => {
      state.addNode(type, { label: node.label as string });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "footnote_ref",
    runner: (state, node) => {
      const label = node.attrs.label as string;
      state.addNode("footnoteRef", undefined, undefined, { label, value: `[^${label}]` });
    },
  },
}));

/** `==text==`. */
export const highlightSchema = $markSchema("highlight", () => ({
  parseDOM: [{ tag: "mark" }],
  toDOM: () => ["mark", { class: "highlight" }],
  parseMarkdown: {
    match: (node) => node.type === "highlight",
    runner: (state, node, markType) => {
      state.openMark(markType);
      state.next(node.children);
      state.closeMark(markType);
    },
  },
  toMarkdown: {
    match: (mark) => mark.type.name === "highlight",
    runner: (state, mark) => {
      state.withMark(mark, "highlight");
    },
  },
}));
