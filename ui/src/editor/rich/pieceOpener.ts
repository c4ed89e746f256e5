/**
 * Opening one piece of a long document on a reading worker, as the page
 * opens a whole one: read with carried syntax, checked for what the writing
 * view cannot keep, transformed, built into the editor's document, written
 * back and compared with the piece's own text. The answer is the piece's
 * document as ProseMirror JSON with its blocks' spans, or null for anything
 * the page must look at over the whole text: a refusal (the page finds its
 * reason and line), a piece whose written part is not its text, a piece
 * whose document does not map block for block.
 */
import type { Root } from "mdast";
import { onlyTablePadding, unkept } from "./keptSyntax";
import { documentReader } from "./markdownContext";
import { pieceReader } from "./pieceReader";
import type { OpenedPiece } from "./readingPool";
import { headlessSchema } from "./pieceSchema";
import { treeWriter, writePiece } from "./pieceWriter";
import { parseCarrying } from "./raw";
import { transformTree } from "./readerTransforms";
import { withBlankParagraphs } from "./schema";
import { documentTree } from "./treeWriter";

/** Opens pieces with `read` and `write`; `last` tells the document's last piece, whose text ends the file. */
export function pieceOpener(
  read: (text: string) => Root = pieceReader(),
  write: (tree: Root) => string = treeWriter(),
): (text: string, containers: readonly string[], last: boolean) => OpenedPiece | null {
  const schema = headlessSchema();
  const toDoc = documentReader(schema);
  return (text, containers, last) => {
    const tree = parseCarrying(text, read);
    if (tree.uncarried || unkept(tree)) return null;
    const doc = toDoc(transformTree(tree, text, new Set(containers)));
    const children = tree.children;
    if (!doc || children.length === 0 || children.length !== doc.childCount) return null;
    const written: Root = documentTree(schema, withBlankParagraphs(doc));
    const part = writePiece(write, written, last);
    if (part === null || (part !== text && !onlyTablePadding(text, part, tree))) return null;
    const spans: number[] = [];
    for (const child of children) spans.push(child.position!.start.offset!, child.position!.end.offset!);
    return { doc: JSON.stringify(doc.toJSON()), spans, paragraphFirst: written.children[0]?.type === "paragraph" };
  };
}
