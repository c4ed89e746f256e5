/**
 * The writing editor's Markdown writer on its own, without an editor: the
 * settings of the writer's hand on the editor's defaults, and the same
 * extensions in the same order (GFM, then the carried syntax's handlers), so
 * a tree written here gives the very text the editor's writer gives. It runs
 * in the reading workers, which write a long document back in pieces for the
 * check that the document reads back as its file.
 */
import type { Root, RootContent } from "mdast";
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

/** Writes a whole tree as the editor's writer does. */
export function treeWriter(): (tree: Root) => string {
  const processor = unified().use(remarkStringify, writerOptions()).use(remarkGfm).use(rawWriter).use(inlineWriter).use(notesWriter);
  return (tree) => processor.stringify(tree);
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
