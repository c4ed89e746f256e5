/**
 * Syntax the writing view does not draw as rich text, carried as the exact
 * text it was written with: front matter, link reference definitions, long
 * footnotes, block formulas, `:::` containers and the `[toc]` marker become
 * `raw_block`s; reference-style links and images stay inline as the HTML leaf
 * that holds their source; formulas, wiki links, footnotes, alerts and
 * highlights are carried by `inline` and `notes`. The writer gives every one
 * of them back unchanged.
 */
import type { Processor } from "unified";
import type { Parent, Root, RootContent } from "mdast";
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { isBreakLine } from "./schema";
import { parseInPieces, PIECE_LENGTH, pieceStarts, pieceTexts } from "./pieces";
import { carryInline, footnoteRefSchema, highlightSchema, htmlInPlace, inlineWriting, mathInlineSchema } from "./inline";
import { alertBlockquoteSchema, carryAlerts, footnoteDefSchema, footnoteLine, notesWriting } from "./noteSyntax";

export type RawKind = "frontmatter" | "footnote" | "math" | "container" | "definition" | "toc";

/** The label key of each kind, shown quietly in the block's corner. */
export const RAW_LABELS: Record<RawKind, string> = {
  frontmatter: "ui.rawFrontmatter",
  footnote: "ui.rawFootnote",
  math: "ui.rawMath",
  container: "ui.rawContainer",
  definition: "ui.rawDefinition",
  toc: "ui.toc",
};

/** A carried block in the syntax tree. */
export interface RawBlock {
  type: "rawBlock";
  kind: RawKind;
  value: string;
  position?: Parent["position"];
}

export interface CarriedRoot extends Root {
  /** Where a formula block left uncarried opens (from 1). */
  uncarried?: { line: number };
}

interface Range {
  from: number;
  to: number;
  kind: RawKind;
}

/** The front matter's range: a first line of `---` or `+++`, a non-blank next line and the same fence later. */
export function frontMatter(text: string): { from: number; to: number } | null {
  const first = /^(---|\+\+\+)[ \t]*(?:\r?\n|$)/.exec(text);
  if (!first) return null;
  const fence = first[1]!;
  let at = first[0].length;
  const next = text.slice(at, text.indexOf("\n", at) < 0 ? text.length : text.indexOf("\n", at));
  if (next.trim() === "") return null;
  while (at < text.length) {
    const end = text.indexOf("\n", at);
    const line = text.slice(at, end < 0 ? text.length : end);
    if (line.replace(/[ \t]+$/, "") === fence) return { from: 0, to: at + fence.length };
    if (end < 0) break;
    at = end + 1;
  }
  return null;
}

const CONTAINER_OPEN = /^:{3,}[ \t]*[^\s:]/;
const CONTAINER_CLOSE = /^:{3,}[ \t]*$/;

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
  return starts;
}

/**
 * Block formulas and containers that start a line of a top-level paragraph of
 * the first reading (or lie in no block): each runs from its opening line to
 * its closing line; one that never closes is not carried.
 */
export function fencedBlocks(text: string, tree: Root, after: number): Range[] {
  const starts = lineStarts(text);
  const blocks = tree.children.map((child) => ({ type: child.type, from: child.position?.start.offset ?? 0, to: child.position?.end.offset ?? 0 }));
  let b = 0;
  const eligible = (offset: number) => {
    while (b < blocks.length && blocks[b]!.to < offset) b++;
    const block = blocks[b];
    if (!block || block.from > offset) return true;
    return block.type === "paragraph";
  };
  const found: Range[] = [];
  for (let i = 0; i < starts.length; i++) {
    const from = starts[i]!;
    if (from < after) continue;
    const line = lineAt(text, starts, i);
    const math = line.startsWith("$$") ? "$$" : line.startsWith("\\[") ? "\\]" : null;
    const closedHere = math !== null && line.replace(/\s+$/, "").length > 2 && line.replace(/\s+$/, "").endsWith(math);
    const opens = math !== null ? !closedHere : CONTAINER_OPEN.test(line);
    if (!opens || !eligible(from)) continue;
    let depth = 1;
    let close = -1;
    for (let j = i + 1; j < starts.length; j++) {
      const inner = lineAt(text, starts, j);
      if (math !== null) {
        if (inner.replace(/\s+$/, "").endsWith(math)) {
          close = j;
          break;
        }
      } else if (CONTAINER_OPEN.test(inner)) depth++;
      else if (CONTAINER_CLOSE.test(inner) && --depth === 0) {
        close = j;
        break;
      }
    }
    if (close < 0) continue;
    const to = starts[close]! + lineAt(text, starts, close).replace(/\s+$/, "").length;
    found.push({ from, to, kind: math !== null ? "math" : "container" });
    i = close;
  }
  return found;
}

function lineAt(text: string, starts: number[], i: number): string {
  const end = i + 1 < starts.length ? starts[i + 1]! - 1 : text.length;
  return text.slice(starts[i]!, end).replace(/\r$/, "");
}

/** Every character of the ranges but line breaks becomes a blank, so offsets stay. */
function blank(text: string, ranges: { from: number; to: number }[]): string {
  if (ranges.length === 0) return text;
  let out = "";
  let at = 0;
  for (const r of ranges) {
    out += text.slice(at, r.from) + text.slice(r.from, r.to).replace(/[^\n]/g, " ");
    at = r.to;
  }
  return out + text.slice(at);
}

function pointAt(starts: number[], offset: number) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= offset) lo = mid;
    else hi = mid - 1;
  }
  return { line: lo + 1, column: offset - starts[lo]! + 1, offset };
}

function rawOf(text: string, starts: number[], from: number, to: number, kind: RawKind): RawBlock {
  return { type: "rawBlock", kind, value: text.slice(from, to), position: { start: pointAt(starts, from), end: pointAt(starts, to) } };
}

const TOC = /^ {0,3}\[toc\][ \t]*$/im;

/**
 * The pieces `parseCarrying` first reads `text` as, to be read ahead; a text
 * with carried fenced blocks is read a second time, which is not foreseen here.
 */
export function readingPieces(text: string): string[] {
  const matter = frontMatter(text);
  return pieceTexts(blank(text, matter ? [{ from: matter.from, to: matter.to }] : []));
}

/** A line opening a block formula or a container: the reading looks for those over the whole text. */
const CARRIED_FENCE = /^(\$\$|\\\[|:::)/m;

/** Whether `text` holds syntax the reading carries across blocks: front matter, block formulas or containers. */
export function carriedAcross(text: string): boolean {
  return frontMatter(text) !== null || CARRIED_FENCE.test(text);
}

/** A line that most likely opens a paragraph: a letter or digit, or inline syntax, first. */
const PARAGRAPH_LINE = /^(?:[\p{L}\p{N}]|[*_][^\s*_]|`[^`]|\[)/u;

/**
 * The pieces a long `text` is opened in, each on its own (`pieceOpener`), or
 * null where it must be read whole first: where syntax is carried across
 * blocks (front matter, block formulas and containers, which the reading
 * looks for over the whole text) or there is no place to cut. The pieces
 * after the first are cut before lines that look like a paragraph's first:
 * whether one is, its opener tells. A document that defines labels is opened
 * with its definitions after each piece (`definitionsOf`).
 */
export function openingPieces(text: string, length = PIECE_LENGTH): string[] | null {
  if (carriedAcross(text)) return null;
  const starts = pieceStarts(text, length, Infinity, (line) => PARAGRAPH_LINE.test(line), true);
  if (starts.length < 2) return null;
  return starts.map((from, i) => text.slice(from, starts[i + 1] ?? text.length));
}

/**
 * Reads `text` with everything above carried. The tree's offsets are those of
 * `text`; `parse` is the plain Markdown reader (remark with GFM). With
 * `whole`, `parse` is given the whole text (it reads the text as a piece of
 * a longer one), never pieces of it.
 */
export function parseCarrying(text: string, parse: (text: string) => Root, whole = false): CarriedRoot {
  const matter = frontMatter(text);
  const blanked = matter ? [{ from: matter.from, to: matter.to }] : [];
  const inPieces = whole ? (blankedText: string) => parse(blankedText) : (blankedText: string) => parseInPieces(blankedText, parse);
  let tree: CarriedRoot = inPieces(blank(text, blanked));
  let carried: Range[] = matter ? [{ ...matter, kind: "frontmatter" }] : [];
  if (CARRIED_FENCE.test(text)) {
    const fenced = fencedBlocks(text, tree, matter?.to ?? 0);
    if (fenced.length > 0) {
      const second: CarriedRoot = inPieces(blank(text, [...blanked, ...fenced]));
      const overlaps = second.children.some((child) => {
        const from = child.position?.start.offset ?? 0;
        const to = child.position?.end.offset ?? 0;
        return fenced.some((r) => from < r.to && to > r.from);
      });
      if (!overlaps) {
        tree = second;
        carried = [...carried, ...fenced];
      } else {
        const uncarried = fenced.find((r) => text.startsWith("\\[", r.from));
        if (uncarried) tree.uncarried = { line: pointAt(lineStarts(text), uncarried.from).line };
      }
    }
  }
  const starts = lineStarts(text);
  const children: (RootContent | RawBlock)[] = [];
  const raws = carried.map((r) => rawOf(text, starts, r.from, r.to, r.kind));
  let next = 0;
  const flushRaws = (before: number) => {
    while (next < raws.length && raws[next]!.position!.end.offset! <= before) children.push(raws[next++]!);
  };
  const hasToc = TOC.test(text);
  for (const child of tree.children) {
    const from = child.position?.start.offset ?? 0;
    flushRaws(from);
    children.push(carryBlock(child, text, starts, hasToc));
  }
  flushRaws(Infinity);
  tree.children = mergeDefinitions(children, text, starts) as RootContent[];
  // An alert's marker stands in the source as it is read: `[!` and its kind.
  if (text.includes("[!")) carryAlerts(tree, text);
  carryInline(tree, text);
  return tree;
}

function carryBlock(child: RootContent, text: string, starts: number[], hasToc: boolean): RootContent | RawBlock {
  const from = child.position?.start.offset;
  const to = child.position?.end.offset;
  if (from === undefined || to === undefined) return child;
  if (child.type === "html" && isBreakLine(child.value)) return { type: "paragraph", children: [], position: child.position };
  if (child.type === "definition") return rawOf(text, starts, from, to, "definition");
  if (child.type === "footnoteDefinition") return (footnoteLine(child, text) as unknown as RootContent | null) ?? rawOf(text, starts, from, to, "footnote");
  if (hasToc && child.type === "paragraph" && /^\[toc\]$/i.test(text.slice(from, to))) return rawOf(text, starts, from, to, "toc");
  return child;
}

/** Definitions of one kind on consecutive lines read as one block, as a list of references does. */
function mergeDefinitions(children: (RootContent | RawBlock)[], text: string, starts: number[]) {
  const out: (RootContent | RawBlock)[] = [];
  for (const child of children) {
    const last = out[out.length - 1];
    if (
      child.type === "rawBlock" && last?.type === "rawBlock" && child.kind === last.kind &&
      (child.kind === "definition" || child.kind === "footnote") &&
      text.slice(last.position!.end.offset!, child.position!.start.offset!) === "\n"
    ) {
      out[out.length - 1] = rawOf(text, starts, last.position!.start.offset!, child.position!.end.offset!, child.kind);
    } else out.push(child);
  }
  return out;
}

/** The `raw_block` node: the carried text, drawn as a `pre` with its kind. */
export const rawBlockSchema = $nodeSchema("raw_block", () => ({
  content: "text*",
  group: "block",
  marks: "",
  code: true,
  defining: true,
  attrs: { kind: { default: "math", validate: "string" } },
  parseDOM: [{
    tag: 'pre[data-type="raw"]',
    preserveWhitespace: "full",
    getAttrs: (dom) => ({ kind: (dom as HTMLElement).dataset.kind ?? "math" }),
  }],
  toDOM: (node) => ["pre", { "data-type": "raw", "data-kind": node.attrs.kind, class: "raw-block" }, ["code", 0]],
  parseMarkdown: {
    match: ({ type }) => type === "rawBlock",
    runner: (state, node, type) => {
      state.openNode(type, { kind: node.kind as string });
      if (node.value) state.addText(node.value as string);
      state.closeNode();
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "raw_block",
    runner: (state, node) => {
      state.addNode("rawBlock", undefined, node.textContent, { kind: node.attrs.kind });
    },
  },
}));

/** The writer gives carried text back exactly: the handler, as a plugin of the writer's processor. */
export function rawWriter(this: Processor): void {
  const data = this.data() as { toMarkdownExtensions?: unknown[] };
  (data.toMarkdownExtensions ??= []).push({
    handlers: { rawBlock: (node: RawBlock) => node.value },
  });
}

/** The writer gives carried text back exactly. */
export const rawWriting = $remark("kaveluRawWriting", () => rawWriter);

/**
 * The writing view's carried syntax: the writer's handlers, the `raw_block`,
 * `math_inline`, alert quote, highlight, footnote reference and footnote line
 * schemas, and HTML written in place.
 */
export const rawSyntax: MilkdownPlugin[] = [
  rawWriting, inlineWriting, notesWriting, rawBlockSchema, mathInlineSchema, alertBlockquoteSchema, highlightSchema,
  footnoteRefSchema, footnoteDefSchema, htmlInPlace,
].flat();
