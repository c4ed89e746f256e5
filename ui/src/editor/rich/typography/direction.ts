/**
 * Direction by content: every paragraph and heading takes its direction from
 * its own text (`dir="auto"`), and cells without an alignment of their own
 * start at the reading side. A block with no letter of its own (an empty line,
 * a date, a price) follows the right-to-left text before it, or the first
 * right-to-left text of the document when it stands before any letter; it is
 * marked `data-dir="rtl"` and the stylesheet sets it right to left.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { headingSchema, paragraphSchema } from "@milkdown/kit/preset/commonmark";
import { tableCellSchema, tableHeaderSchema } from "@milkdown/kit/preset/gfm";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import type { DOMOutputSpec } from "@milkdown/kit/prose/model";
import { editedTextblocks } from "../textEdits";

const RTL_LETTER = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const LETTER = /\p{L}/u;

/** The direction of a text's first letter, or null when it has none. */
export function firstStrong(text: string): "rtl" | "ltr" | null {
  for (const char of text) {
    if (!LETTER.test(char)) continue;
    return RTL_LETTER.test(char) ? "rtl" : "ltr";
  }
  return null;
}

// An unchanged block is the same node: its direction is read once.
const directions = new WeakMap<ProseNode, "rtl" | "ltr" | null>();

/** A block's own direction: that of its first text node with a letter. */
function directionOf(block: ProseNode): "rtl" | "ltr" | null {
  if (directions.has(block)) return directions.get(block)!;
  let found: "rtl" | "ltr" | null = null;
  block.forEach((child) => {
    if (found === null && child.isText) found = firstStrong(child.text!);
  });
  directions.set(block, found);
  return found;
}

const DIRECTED = new Set(["paragraph", "heading"]);

/**
 * The positions of the paragraphs and headings without a letter that run right
 * to left: after a right-to-left block, and before the first letter of a
 * document whose first direction is right to left.
 */
export function neutralBlocks(doc: ProseNode): number[] {
  const out: number[] = [];
  let last: "rtl" | "ltr" | null = null;
  let waiting: number[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (!DIRECTED.has(node.type.name)) return false;
    const own = directionOf(node);
    if (own !== null) {
      if (last === null && own === "rtl") out.push(...waiting);
      waiting = [];
      last = own;
    } else if (last === null) waiting.push(pos);
    else if (last === "rtl") out.push(pos);
    return false;
  });
  return out.sort((a, b) => a - b);
}

export const neutralDirectionKey = new PluginKey<{ starts: number[]; set: DecorationSet }>("kavelu-neutral-direction");

function marks(doc: ProseNode, starts: number[]): DecorationSet {
  if (starts.length === 0) return DecorationSet.empty;
  return DecorationSet.create(doc, starts.map((pos) => Decoration.node(pos, pos + doc.nodeAt(pos)!.nodeSize, { "data-dir": "rtl" })));
}

/** Marks the neutral blocks that run right to left, after every change of the document. */
export function neutralDirection(): Plugin {
  return new Plugin({
    key: neutralDirectionKey,
    state: {
      init: (_config, state) => {
        const starts = neutralBlocks(state.doc);
        return { starts, set: marks(state.doc, starts) };
      },
      apply: (tr, previous) => {
        if (!tr.docChanged) return previous;
        // Typing that leaves every block's own direction as it was changes no neutral block: they only move.
        const edited = editedTextblocks(tr);
        if (edited?.every(({ before, after }) => !DIRECTED.has(after.type.name) || directionOf(before) === directionOf(after))) {
          if (previous.starts.length === 0) return previous;
          return { starts: previous.starts.map((pos) => tr.mapping.map(pos)), set: previous.set.map(tr.mapping, tr.doc) };
        }
        const starts = neutralBlocks(tr.doc);
        if (starts.length === 0 && previous.starts.length === 0) return previous;
        return { starts, set: marks(tr.doc, starts) };
      },
    },
    props: {
      decorations: (state) => neutralDirectionKey.getState(state)?.set,
    },
  });
}

/** The element spec with `dir="auto"` among its attributes. */
function withAutoDirection(spec: DOMOutputSpec): DOMOutputSpec {
  if (!Array.isArray(spec)) return spec;
  const [tag, second, ...rest] = spec as unknown as [string, unknown, ...unknown[]];
  if (second && typeof second === "object" && !Array.isArray(second) && !(second as { nodeType?: number }).nodeType) {
    return [tag, { ...(second as Record<string, string>), dir: "auto" }, ...rest] as unknown as DOMOutputSpec;
  }
  return [tag, { dir: "auto" }, ...(second === undefined ? [] : [second]), ...rest] as unknown as DOMOutputSpec;
}

/** Paragraphs drawn with `dir="auto"`. */
export const autoDirectionParagraph = paragraphSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return { ...base, toDOM: (node: ProseNode) => withAutoDirection(base.toDOM!(node)) };
});

/** Headings drawn with `dir="auto"`. */
export const autoDirectionHeading = headingSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return { ...base, toDOM: (node: ProseNode) => withAutoDirection(base.toDOM!(node)) };
});

/**
 * A cell whose column the file aligns nowhere (`| - |`) drawn with
 * `text-align: start`, so a right-to-left cell starts at the right; the
 * editor drew every such cell aligned left. An alignment the file gives stays.
 */
function startAligned(spec: DOMOutputSpec, node: ProseNode): DOMOutputSpec {
  if (node.attrs.alignment || !Array.isArray(spec)) return spec;
  const [tag, attrs, ...rest] = spec as unknown as [string, Record<string, string> | undefined, ...unknown[]];
  if (!attrs || typeof attrs !== "object" || Array.isArray(attrs)) return spec;
  const style = (attrs.style ?? "").replace(/text-align:\s*left;?/, "").trim();
  return [tag, { ...attrs, style: `${style}${style && !style.endsWith(";") ? ";" : ""}text-align: start` }, ...rest] as unknown as DOMOutputSpec;
}

/** Body cells drawn at the reading side when their column has no alignment. */
export const startAlignedCell = tableCellSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return { ...base, toDOM: (node: ProseNode) => startAligned(base.toDOM!(node), node) };
});

/** Header cells drawn at the reading side when their column has no alignment. */
export const startAlignedHeader = tableHeaderSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return { ...base, toDOM: (node: ProseNode) => startAligned(base.toDOM!(node), node) };
});
