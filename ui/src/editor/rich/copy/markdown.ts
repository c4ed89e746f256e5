/**
 * The Markdown a copy writes: the file's own text wherever the selection is
 * whole top-level blocks of a view in step with its file, else the editor's
 * serializer over the copied slice, with empty paragraphs as the empty lines
 * any Markdown reader understands.
 */
import { Fragment, type Node as ProseNode, type Schema, type Slice } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import type { MarkdownContext } from "../markdownContext";
import type { MarkdownProjection } from "../projection";
import { isBlankParagraph, isBreakLine } from "../schema";
import { unwrap } from "./context";

/** A fragment's nodes made a valid document body: inline nodes in a paragraph, stray list items in a list, rows and cells in a table. */
export function asBlocks(schema: Schema, content: Fragment): Fragment {
  const first = content.firstChild;
  if (!first) return content;
  const nodes = schema.nodes;
  if (first.isInline) return Fragment.from(nodes.paragraph!.create(null, content));
  if (first.type.name === "list_item") {
    const ordered = first.attrs.listType === "ordered";
    return Fragment.from((ordered ? nodes.ordered_list! : nodes.bullet_list!).create(null, content));
  }
  if (first.type.name === "table_cell" || first.type.name === "table_header") {
    const row = first.type.name === "table_header" ? nodes.table_header_row! : nodes.table_row!;
    return asBlocks(schema, Fragment.from(row.create(null, content)));
  }
  if (first.type.name === "table_row" || first.type.name === "table_header_row") {
    const rows: ProseNode[] = [];
    content.forEach((row, _offset, index) => {
      if (index === 0 && row.type.name !== "table_header_row") {
        const cells: ProseNode[] = [];
        row.forEach((cell) => cells.push(nodes.table_header!.create(cell.attrs, cell.content)));
        rows.push(nodes.table_header_row!.create(null, cells));
      } else rows.push(row);
    });
    if (rows.length === 1) {
      const cells: ProseNode[] = [];
      rows[0]!.forEach((cell) => cells.push(nodes.table_cell!.create(cell.attrs, nodes.paragraph!.create())));
      rows.push(nodes.table_row!.create(null, cells));
    }
    return Fragment.from(nodes.table!.create(null, rows));
  }
  return content;
}

/** Plain text of blocks: an empty line between blocks, a space for each leaf. */
function fallbackText(schema: Schema, content: Fragment): string {
  return schema.topNodeType.create(null, content).textBetween(0, content.size, "\n\n", " ");
}

/** One run of blocks serialized as a document of its own, trailing whitespace trimmed. */
function serializeRun(ctx: MarkdownContext, nodes: readonly ProseNode[]): string {
  const doc = ctx.schema.topNodeType.createChecked(null, nodes);
  return ctx.stringify(ctx.toTree(doc)).replace(/\s+$/, "");
}

/**
 * The Markdown of a fragment: runs of blocks serialized apart, joined by an
 * empty line plus one more line feed for each empty paragraph between them;
 * empty paragraphs at either end are left out.
 */
export function fragmentMarkdown(ctx: MarkdownContext, fragment: Fragment): string {
  const content = asBlocks(ctx.schema, fragment);
  try {
    let out = "";
    let run: ProseNode[] = [];
    let blanks = 0;
    const flush = () => {
      if (run.length === 0) return;
      const text = serializeRun(ctx, run);
      run = [];
      if (text === "") return;
      out += out === "" ? text : "\n\n" + "\n".repeat(blanks) + text;
      blanks = 0;
    };
    content.forEach((node) => {
      if (isBlankParagraph(node)) {
        if (run.length === 0 && out === "") return;
        flush();
        blanks++;
      } else run.push(node);
    });
    flush();
    return out;
  } catch {
    return fallbackText(ctx.schema, content);
  }
}

/** The Markdown of a slice, written by the editor's serializer (a phrase inside one block is a phrase). */
export function sliceMarkdown(ctx: MarkdownContext, slice: Slice): string {
  return fragmentMarkdown(ctx, unwrap(slice));
}

/**
 * The file's own text for a selection of whole top-level blocks, or null: the
 * view's blocks are paired with the block map's, each taken block gives its
 * exact bytes and the gaps between them are the file's own, with the empty
 * paragraphs' `<br />` lines read as empty lines.
 */
export function sourceText(state: EditorState, projection: MarkdownProjection): string | null {
  const { from, to } = state.selection;
  return blocksText(state.doc, from, to, projection);
}

/**
 * The Markdown of a selection that starts or ends inside a block but holds
 * whole blocks between: the file's own text for those, the serializer's for
 * the pieces of the blocks at either end, an empty line between. Null when
 * no whole block stands between the ends or the view is not in step with its
 * file. The serializer takes time by the size of what it writes, so a long
 * selection costs only its two ends.
 */
export function splicedText(ctx: MarkdownContext, doc: ProseNode, from: number, to: number, projection: MarkdownProjection): string | null {
  if (from >= to) return null;
  let start = -1;
  let end = -1;
  doc.forEach((node, pos) => {
    if (pos >= from && pos + node.nodeSize <= to) {
      if (start < 0) start = pos;
      end = pos + node.nodeSize;
    }
  });
  if (start < 0) return null;
  const middle = blocksText(doc, start, end, projection);
  if (middle === null) return null;
  const head = start > from ? sliceMarkdown(ctx, doc.slice(from, start)) : "";
  const tail = end < to ? sliceMarkdown(ctx, doc.slice(end, to)) : "";
  return [head, middle, tail].filter((part) => part !== "").join("\n\n");
}

function blocksText(doc: ProseNode, from: number, to: number, projection: MarkdownProjection): string | null {
  if (from === to) return null;
  const starts: number[] = [];
  doc.forEach((_node, pos) => starts.push(pos));
  const first = blockAtStart(doc, starts, from);
  const last = blockAtEnd(doc, starts, to);
  if (first === null || last === null || last < first) return null;
  // Pair the view's blocks with the map's, in order, up to the last one selected.
  const map = projection.blocks;
  const paired: ({ from: number; to: number } | null)[] = [];
  let j = 0;
  for (let i = 0; i <= last; i++) {
    const node = doc.child(i);
    const block = map[j];
    if (block && (block.node === node || block.node.eq(node))) {
      paired.push(block);
      j++;
    } else if (isBlankParagraph(node)) paired.push(null);
    else return null;
  }
  const source = projection.text;
  let out = "";
  let previous: { from: number; to: number } | null = null;
  let unwritten = 0;
  for (let i = first; i <= last; i++) {
    const node = doc.child(i);
    const block = paired[i]!;
    if (isBlankParagraph(node)) {
      if (block === null && previous !== null) unwritten++;
      continue;
    }
    if (block === null) return null;
    if (previous === null) {
      if (block.from > 0 && source[block.from - 1] !== "\n") return null;
      out = source.slice(block.from, block.to);
    } else {
      const gap = source
        .slice(previous.to, block.from)
        .split(/(?<=\n)/)
        .filter((line) => !isBreakLine(line) || line.trim() === "")
        .join("");
      out += "\n".repeat(unwritten) + gap + source.slice(block.from, block.to);
    }
    previous = block;
    unwritten = 0;
  }
  if (previous === null) return null;
  return out.replace(/\s+$/, "");
}

// The top-level block the selection starts at: at its start, or one inside a textblock.
function blockAtStart(doc: ProseNode, starts: number[], from: number): number | null {
  for (let i = 0; i < starts.length; i++) {
    if (from === starts[i]) return i;
    if (from === starts[i]! + 1 && doc.child(i).isTextblock) return i;
  }
  return null;
}

// The top-level block the selection ends at: at its end, or one before it in a textblock.
function blockAtEnd(doc: ProseNode, starts: number[], to: number): number | null {
  for (let i = 0; i < starts.length; i++) {
    const end = starts[i]! + doc.child(i).nodeSize;
    if (to === end) return i;
    if (to === end - 1 && doc.child(i).isTextblock) return i;
  }
  return null;
}
