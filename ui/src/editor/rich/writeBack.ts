/**
 * Writing a long document back to Markdown on the reading workers, for the
 * check that it reads back as its file. The document is cut before
 * paragraphs into pieces; the page turns each piece into its Markdown tree
 * and hands it to a worker at once, so the workers write while it makes the
 * next, the workers write the trees (`writePiece`), and the parts joined are
 * the very text the editor's writer gives for the whole.
 * A tree goes to its worker as JSON: the page's structured clone of a tree of
 * objects costs it several times the JSON text, which is sent as one string.
 */
import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "./markdownContext";
import { PIECE_LENGTH } from "./pieces";
import type { ReadingPool } from "./readingPool";
import { withBlankParagraphs } from "./schema";

/** Where the pieces of `doc` start (top-level block indexes, the first 0): before a paragraph, once the piece before it holds `length`. */
export function writingCuts(doc: ProseNode, length = PIECE_LENGTH): number[] {
  const cuts = [0];
  let size = 0;
  doc.forEach((node, _offset, index) => {
    if (index > 0 && size >= length && node.type.name === "paragraph") {
      cuts.push(index);
      size = 0;
    }
    size += node.nodeSize;
  });
  return cuts;
}

/**
 * The text the editor's writer gives for `doc` with its blank paragraphs
 * written as the file has them: on the pool's workers where the document is
 * long enough to cut and the pool can work, else on the page.
 */
export async function writeBack(doc: ProseNode, ctx: MarkdownContext, pool: ReadingPool | null, length = PIECE_LENGTH): Promise<string> {
  const whole = withBlankParagraphs(doc);
  const cuts = writingCuts(whole, length);
  if (cuts.length > 1 && pool?.usable) {
    const blocks: ProseNode[] = [];
    whole.forEach((node) => blocks.push(node));
    let cutBeforeParagraphs = true;
    const piece = (i: number) => {
      const tree = ctx.toTree(whole.copy(Fragment.from(blocks.slice(cuts[i], cuts[i + 1] ?? blocks.length))));
      // A part is only known to be the whole's where its piece opens with a paragraph.
      if (i > 0 && tree.children[0]?.type !== "paragraph") cutBeforeParagraphs = false;
      return { json: JSON.stringify(tree), last: i === cuts.length - 1 };
    };
    try {
      const parts = await pool.write(cuts.length, piece);
      if (cutBeforeParagraphs && parts.every((part) => part !== null)) return parts.join("");
    } catch (error) {
      console.warn(`The writing view writes on the main thread: ${String(error)}`);
    }
  }
  return ctx.stringify(ctx.toTree(whole));
}
