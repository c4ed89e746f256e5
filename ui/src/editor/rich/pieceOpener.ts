/**
 * Opening one piece of a long document on a reading worker, as the page
 * opens a whole one: read with carried syntax, checked for what the writing
 * view cannot keep, transformed, built into the editor's document, written
 * back and compared with the piece's own text, or, where it writes otherwise,
 * read back and compared block for block with what was read. The answer is the piece's
 * document as ProseMirror JSON with its blocks' spans, or null for anything
 * the page must look at over the whole text: a refusal (the page finds its
 * reason and line), a piece whose written part reads otherwise, a piece
 * whose document does not map block for block. A piece of a document that
 * defines labels is read with the document's definitions after it
 * (`readDefining`).
 */
import type { Nodes, Root, RootContent } from "mdast";
import { sameBlock } from "./blockMeaning";
import { onlyTablePadding, unkept } from "./keptSyntax";
import { documentReader } from "./markdownContext";
import { pieceReader } from "./pieceReader";
import type { OpenedPiece } from "./readingPool";
import { headlessSchema } from "./pieceSchema";
import { treeWriter, writePiece } from "./pieceWriter";
import { Labels, pieceStarts, readDefining, type Definitions } from "./pieces";
import { carriedAcross, parseCarrying } from "./raw";
import { transformTree } from "./readerTransforms";
import { withBlankParagraphs } from "./schema";
import { documentTree } from "./treeWriter";

/**
 * The blocks `part`, the piece `text` written back, reads as, as `parseCarrying` reads it.
 * Both are cut where blocks may start (where pieces may be cut); each stretch of the part
 * that the text has as it stands, in order, is read as the text's own blocks there, and the
 * stretches between them are read again with `readPart`: each is read alone, as any piece
 * is, so the blocks are the whole part's, whichever stretches were found. The labels the
 * part defines go into `back`: those the text defines (`own`), and those of the stretches
 * read again, where no stretch of the text that was not found defines one.
 */
function readBackBlocks(text: string, tree: Root, part: string, readPart: (text: string) => Root, back: Labels | null, own: ReadonlySet<string>): RootContent[] | null {
  const whole = () => parseCarrying(part, readPart, back !== null).children;
  const cutsOf = (of: string) => {
    const starts = pieceStarts(of, 1, Infinity, undefined, true);
    return starts.map((from, i) => ({ from, to: starts[i + 1] ?? of.length }));
  };
  const mine = cutsOf(text);
  const written = cutsOf(part);
  const where = new Map<string, number[]>();
  written.forEach(({ from, to }, i) => {
    const key = part.slice(from, to);
    const list = where.get(key);
    if (list) list.push(i);
    else where.set(key, [i]);
  });
  const children = tree.children;
  const out: RootContent[] = [];
  let failed = false;
  let next = 0;
  const readUpTo = (stop: number) => {
    if (stop <= next || failed) return;
    const again = parseCarrying(part.slice(written[next]!.from, written[stop - 1]!.to), readPart, back !== null);
    if (again.uncarried) failed = true;
    out.push(...again.children);
  };
  let k = 0;
  for (const { from, to } of mine) {
    const first = k;
    while (k < children.length && (children[k]!.position?.start.offset ?? 0) < to) k++;
    const stretch = text.slice(from, to);
    const list = where.get(stretch);
    while (list && list.length > 0 && list[0]! < next) list.shift();
    const found = list?.shift();
    if (found === undefined) {
      // The labels the part defines are the text's, but for those of the stretches read again.
      if (back && stretch.includes("]:")) return whole();
      continue;
    }
    readUpTo(found);
    out.push(...children.slice(first, k));
    next = found + 1;
  }
  readUpTo(written.length);
  if (back) for (const label of own) back.own.add(label);
  return failed ? null : out;
}

/** A part that ends with a blank line. */
const BLANK_END = /\n[ \t]*\n$/;

/** Opens pieces with `read` and `write`; `last` tells the document's last piece, whose text ends the file. */
export function pieceOpener(
  read: (text: string) => Root = pieceReader(),
  write: (tree: Root) => string = treeWriter(),
): (text: string, containers: readonly string[], last: boolean, definitions?: Definitions) => OpenedPiece | null {
  const schema = headlessSchema();
  const toDoc = documentReader(schema);
  return (text, containers, last, definitions) => {
    // A piece of a document that defines labels is read with them: its references read as the whole's do.
    const labels = definitions ? new Labels() : null;
    let unread = false;
    const reading = definitions && labels
      ? (part: string) => readDefining(part, read, definitions, labels) ?? ((unread = true), read(part))
      : read;
    const tree = parseCarrying(text, reading, labels !== null);
    if (unread || tree.uncarried || unkept(tree)) return null;
    const doc = toDoc(transformTree(tree, text, new Set(containers)));
    const children = tree.children;
    if (!doc || children.length === 0 || children.length !== doc.childCount) return null;
    const written: Root = documentTree(schema, withBlankParagraphs(doc));
    const part = writePiece(write, written, last);
    if (part === null) return null;
    // A part written otherwise than its text is read back here, as the page reads the whole text written
    // back: the next part starts with a paragraph after this one's blank line, where no block runs across.
    const back = labels ? new Labels() : null;
    const readBack = part !== text && !onlyTablePadding(text, part, tree);
    if (readBack) {
      // A document that defines no label is written back as one that defines none, or the page looks at it.
      if ((!last && !BLANK_END.test(part)) || (!definitions && part.includes("]:")) || carriedAcross(part)) return null;
      const readingBack = (again: string): Root => {
        if (!definitions || !back) return read(again);
        const readTree = readDefining(again, read, definitions, back);
        if (!readTree) unread = true;
        return readTree ?? { type: "root", children: [] };
      };
      const again = readBackBlocks(text, tree, part, readingBack, back, labels?.own ?? new Set());
      if (unread || !again || again.length !== children.length) return null;
      for (let i = 0; i < children.length; i++) if (!sameBlock(children[i] as Nodes, again[i] as Nodes)) return null;
    }
    const spans: number[] = [];
    for (const child of children) spans.push(child.position!.start.offset!, child.position!.end.offset!);
    const paragraphFirst = written.children[0]?.type === "paragraph";
    const opened: OpenedPiece = { doc: JSON.stringify(doc.toJSON()), spans, paragraphFirst };
    if (labels) opened.labels = { defined: [...labels.defined], own: [...labels.own], back: back && readBack ? [...back.own] : undefined };
    return opened;
  };
}
