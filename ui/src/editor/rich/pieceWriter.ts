/**
 * The writing editor's Markdown writer on its own, without an editor: the
 * settings of the writer's hand on the editor's defaults, and the same
 * extensions in the same order (GFM, then the carried syntax's handlers), so
 * a tree written here gives the very text the editor's writer gives. It runs
 * in the reading workers, which write a long document back in pieces for the
 * check that the document reads back as its file.
 */
import type { Nodes, Paragraph, PhrasingContent, Root, RootContent, Text } from "mdast";
import { remarkStringifyOptionsCtx } from "@milkdown/kit/core";
import { Clock, Container, Ctx } from "@milkdown/kit/ctx";
import remarkGfm from "remark-gfm";
import remarkStringify from "remark-stringify";
import { unified } from "unified";
import { inlineWriter } from "./inline";
import { notesWriter } from "./noteSyntax";
import { rawWriter } from "./raw";
import { dashBullets } from "./schema";

/** The writer's settings as a new editor has them once configured. */
function writerOptions() {
  const ctx = new Ctx(new Container(), new Clock());
  ctx.inject(remarkStringifyOptionsCtx);
  dashBullets(ctx);
  return ctx.get(remarkStringifyOptionsCtx);
}

/** Writes a whole tree as the editor's writer does, every block through the writer itself. */
export function generalWriter(): (tree: Root) => string {
  const processor = unified().use(remarkStringify, writerOptions()).use(remarkGfm).use(rawWriter).use(inlineWriter).use(notesWriter);
  return (tree) => processor.stringify(tree);
}

/**
 * Writes a whole tree as the editor's writer does, with its common
 * paragraphs written here (`commonParagraph`): the writer is handed the tree
 * with a stand-in for each of them, a paragraph of one private-use character
 * that it writes as itself, and each stand-in in its text is replaced by the
 * paragraph's own. What the writer puts around a paragraph depends only on
 * its being a paragraph, so the text is the writer's for the whole tree.
 * Where the text does not hold exactly one stand-in for each, the writer
 * writes the tree as it is.
 */
export function treeWriter(): (tree: Root) => string {
  const options = writerOptions();
  const write = generalWriter();
  const markers = { emphasis: options.emphasis ?? "*", strong: options.strong ?? "*" };
  return (tree) => {
    const written: string[] = [];
    const stood = standIns(tree, markers, written, true);
    if (written.length === 0) return write(tree);
    const text = write(stood as Root);
    const parts = text.split(STAND_IN);
    if (parts.length !== written.length + 1) return write(tree);
    let whole = parts[0]!;
    for (let i = 0; i < written.length; i++) whole += written[i]! + parts[i + 1]!;
    return whole;
  };
}

const STAND_IN = "\uE000";
const STAND_IN_PARAGRAPH = { type: "paragraph", children: [{ type: "text", value: STAND_IN }] };

/**
 * `node` with its common paragraphs, at the top level and in the items of
 * lists, put in stand-ins and their text pushed on `written` in order. In a
 * list item a paragraph's later lines would be indented, so only paragraphs
 * of one line are taken there.
 */
function standIns(node: Nodes, markers: Markers, written: string[], top: boolean): Nodes {
  if (node.type === "paragraph") {
    const text = commonParagraph(node, markers);
    if (text === null || (!top && text.includes("\n"))) return node;
    written.push(text);
    return STAND_IN_PARAGRAPH as Paragraph;
  }
  if (node.type !== "root" && node.type !== "list" && node.type !== "listItem") return node;
  // The document tree's writers leave out the children of a node that has none.
  const own: Nodes[] = node.children ?? [];
  let children: Nodes[] | null = null;
  own.forEach((child, i) => {
    const stood = standIns(child, markers, written, node.type === "root");
    if (stood !== child) (children ??= own.slice())[i] = stood;
  });
  return children ? ({ ...node, children } as Nodes) : node;
}

/** Written after a piece that is not the last, to learn what the writer puts between the piece and a paragraph. */
const MARKER: RootContent = { type: "paragraph", children: [{ type: "text", value: "x" }] };
const MARKER_WRITTEN = "x\n";

/**
 * The part of the whole document's text that a piece of its top-level blocks
 * writes as, or null when it cannot be told. The pieces after the first must
 * each start with a paragraph: at the top level the writer then starts every
 * piece as it would inside the whole (a paragraph reads no state the blocks
 * before it leave), and what it puts between two blocks depends on the left
 * one and only the kind of the right one, so the gap it writes before a
 * marker paragraph is the gap before the next piece. The parts of the pieces
 * in order, joined with nothing, are the whole document's text.
 */
export function writePiece(write: (tree: Root) => string, tree: Root, last: boolean): string | null {
  if (last) return write(tree);
  const text = write({ ...tree, children: [...tree.children, MARKER] });
  return text.endsWith(MARKER_WRITTEN) ? text.slice(0, -MARKER_WRITTEN.length) : null;
}

/** The writer's markers for emphasis and strong text where a node names none. */
interface Markers {
  emphasis: string;
  strong: string;
}

const ASCII_KEPT = /[A-Za-z0-9,;?]/;
const LETTER_BEFORE_DOT = /[A-VX-Za-vx-z]/;

/**
 * Whether the writer writes `value`, a text with `before` and `after` written
 * on either side of it, as it stands: every character it holds is one no
 * escaping rule looks for (letters and digits, any character past ASCII, a
 * comma, semicolon or question mark; a full stop after a letter other than
 * `w`, so it ends neither a list number nor a `www.`), or a space or line end
 * away from any line end, which the writer would encode; with `lines` false,
 * no line end at all.
 */
function keptAsItStands(value: string, before: string, after: string, lines: boolean): boolean {
  if (value.length === 0) return false;
  for (let i = 0; i < value.length; i++) {
    const c = value.charCodeAt(i);
    if (c >= 128) continue;
    const ch = value[i]!;
    const prev = i > 0 ? value[i - 1]! : before;
    const next = i + 1 < value.length ? value[i + 1]! : after;
    if (ch === " " || ch === "\n") {
      if ((ch === "\n" && !lines) || prev === "\n" || next === "\n" || (ch === "\n" && (prev === " " || next === " "))) return false;
    } else if (ch === ".") {
      if (!LETTER_BEFORE_DOT.test(prev)) return false;
    } else if (!ASCII_KEPT.test(ch)) return false;
  }
  return true;
}

/** The one text inside a mark, kept as it stands between `open` and `close` on one line with no space at its ends; or null. */
function innerText(node: { children: PhrasingContent[] }, open: string, close: string): string | null {
  if (node.children?.length !== 1 || node.children[0]!.type !== "text") return null;
  const { value } = node.children[0] as Text;
  if (value.startsWith(" ") || value.endsWith(" ") || !keptAsItStands(value, open, close, false)) return null;
  return value;
}

const WORD = /^[\p{L}\p{N}]$/u;

/**
 * Whether emphasis or strong text written with `marker` around `inner`
 * opens and closes where it stands, the characters `before` and `after` beside it,
 * so the writer needs no other marker and no character reference: its text
 * starts and ends with a letter or digit, and an `_`, which cannot open or
 * close inside a word, has no letter or digit outside it.
 */
function formsAsItStands(marker: string, inner: string, before: string, after: string): boolean {
  const chars = Array.from(inner);
  if (!WORD.test(chars[0]!) || !WORD.test(chars[chars.length - 1]!)) return false;
  return marker === "*" || (!WORD.test(before) && !WORD.test(after));
}

/** A link's destination the writer gives as it is: no scheme, nothing it escapes or encloses. */
const PLAIN_URL = /^[A-Za-z0-9_./-]+$/;
const PLAIN_CODE = /^[^`\r\n ](?:[^`\r\n]*[^`\r\n ])?$/;

/**
 * What the writer writes for a paragraph, where the paragraph holds only
 * text, emphasis, strong text, code and links of the plainest kind, each as
 * the writer gives it with nothing escaped: text `keptAsItStands` beside
 * what is written next to it, a mark's one text inside its markers, code
 * with no backtick, line end or space at its ends inside single backticks, a
 * link's one text and a plain destination without a title. Null for any
 * other paragraph, which the writer writes itself.
 */
export function commonParagraph(paragraph: Paragraph, markers: Markers): string | null {
  const parts: string[] = [];
  const children: PhrasingContent[] = paragraph.children ?? [];
  for (const child of children) {
    if (child.type === "text") {
      parts.push(child.value);
      continue;
    }
    let written: string | null = null;
    if (child.type === "emphasis" || child.type === "strong") {
      const marker = (child as { marker?: string }).marker || markers[child.type];
      if (marker !== "*" && marker !== "_") return null;
      const sequence = child.type === "strong" ? marker + marker : marker;
      const inner = innerText(child, marker, marker);
      if (inner !== null) written = sequence + inner + sequence;
    } else if (child.type === "inlineCode") {
      if (PLAIN_CODE.test(child.value)) written = `\`${child.value}\``;
    } else if (child.type === "link") {
      const inner = child.title || !PLAIN_URL.test(child.url) ? null : innerText(child, "[", "]");
      if (inner !== null) written = `[${inner}](${child.url})`;
    }
    if (written === null) return null;
    parts.push(written);
  }
  if (parts.length === 0) return null;
  // Each text beside what is written on either side of it, the paragraph's own line ends at its ends;
  // each mark beside its neighbours, of which none is another mark (the writer would tell the two
  // apart by their markers).
  const isMark = (i: number) => children[i]?.type === "emphasis" || children[i]?.type === "strong";
  for (let i = 0; i < parts.length; i++) {
    const before = i > 0 ? parts[i - 1]!.slice(-1) : "\n";
    const after = i + 1 < parts.length ? parts[i + 1]![0]! : "\n";
    if (isMark(i)) {
      const sequence = children[i]!.type === "strong" ? 2 : 1;
      const inner = parts[i]!.slice(sequence, -sequence);
      const outside = [Array.from(i > 0 ? parts[i - 1]! : "\n").pop()!, Array.from(parts[i + 1] ?? "\n")[0]!];
      if (isMark(i - 1) || isMark(i + 1) || !formsAsItStands(parts[i]![0]!, inner, outside[0]!, outside[1]!)) return null;
    }
    if (children[i]!.type !== "text") continue;
    if (!keptAsItStands(parts[i]!, before, after, true)) return null;
  }
  return parts.join("");
}
