/**
 * Text pasted as text, never as markup: one line goes in as it is, several
 * lines as paragraphs, the first joining the text before the caret and the
 * last the text after it. A long paste goes in `PLAIN_BATCH` lines a frame,
 * the first batch at once so the writer sees it land; where each later batch
 * goes is the insertion point carried through every transaction in between,
 * so the writer may go on typing anywhere meanwhile.
 */
import { Fragment, Slice, type Node as ProseNode, type Schema } from "@milkdown/kit/prose/model";
import { TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { LocalizedError } from "../../../services/errors";
import { RICH_LIMIT } from "../projection";
import { CELL_BREAK, inCellText, isCellBreak } from "../tables/commands";
import { pastedLines } from "./lines";

/** Lines of a long plain paste inserted per batch. */
export const PLAIN_BATCH = 2000;

/** Listens to every transaction the view applies; answers the function that stops listening. */
export type Follow = (listener: (tr: Transaction) => void) => () => void;

/** Whether the caret's textblock is code-like: a code block, a raw block, a formula in a line. */
export function inCodeLike(state: EditorState): boolean {
  return state.selection.$from.parent.type.spec.code === true;
}

function cellBreak(schema: Schema): ProseNode {
  return schema.nodes.html!.create({ value: CELL_BREAK });
}

/**
 * A slice made one line of a table cell: its inline nodes in a row, a line
 * break or a line feed a cell break, a cell break before each textblock after
 * the first; cell breaks at the end dropped.
 */
export function cellLine(slice: Slice, schema: Schema): Slice {
  const nodes: ProseNode[] = [];
  const walk = (fragment: Fragment) => {
    fragment.forEach((node) => {
      if (node.isText) {
        node.text!.split("\n").forEach((part, i) => {
          if (i > 0) nodes.push(cellBreak(schema));
          if (part !== "") nodes.push(schema.text(part, node.marks));
        });
      } else if (node.type.name === "hardbreak") nodes.push(cellBreak(schema));
      else if (node.isInline) nodes.push(node);
      else {
        if (node.isTextblock && nodes.length > 0) nodes.push(cellBreak(schema));
        walk(node.content);
      }
    });
  };
  walk(slice.content);
  while (nodes.length > 0 && isCellBreak(nodes[nodes.length - 1]!)) nodes.pop();
  return new Slice(Fragment.fromArray(nodes), 0, 0);
}

function paragraphs(schema: Schema, lines: readonly string[]): ProseNode[] {
  const paragraph = schema.nodes.paragraph!;
  return lines.map((line) => paragraph.create(null, line === "" ? null : schema.text(line)));
}

const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

/**
 * Inserts text as plain text at the selection; answers once the last line is
 * in. Over `RICH_LIMIT` it fails with "ui.pasteLimit" before anything changes.
 * The later batches of a long paste stop, leaving what went in, when the view
 * is destroyed or the insertion point is deleted; each is appended to the
 * first transaction's undo step, so one undo takes the whole paste back.
 */
export async function insertPlainText(view: EditorView, text: string, follow: Follow): Promise<void> {
  const value = pastedLines(text);
  if (value.length > RICH_LIMIT) throw new LocalizedError("ui.pasteLimit");
  const state = view.state;
  const schema = state.schema;
  if (inCodeLike(state) || !value.includes("\n")) {
    view.dispatch(state.tr.insertText(value).scrollIntoView());
    return;
  }
  const lines = value.split("\n");
  const cell = inCellText(state);
  const whole = cell || lines.length <= PLAIN_BATCH;
  const first = new Slice(Fragment.fromArray(paragraphs(schema, whole ? lines : lines.slice(0, PLAIN_BATCH))), 1, 1);
  const opening = closeHistory(state.tr).replaceSelection(cell ? cellLine(first, schema) : first).scrollIntoView();
  view.dispatch(opening);
  if (whole) return;

  // The insertion point: between the last line in and the text that followed the caret.
  let point = view.state.selection.to;
  let lost = false;
  const stop = follow((tr) => {
    if (!tr.docChanged) return;
    const mapped = tr.mapping.mapResult(point, -1);
    if (mapped.deleted) lost = true;
    point = mapped.pos;
  });
  try {
    for (let start = PLAIN_BATCH; start < lines.length; start += PLAIN_BATCH) {
      await nextFrame();
      if (view.isDestroyed || lost) return;
      const at = point;
      const run = paragraphs(schema, lines.slice(start, start + PLAIN_BATCH));
      const slice = new Slice(Fragment.fromArray([schema.nodes.paragraph!.create(), ...run]), 1, 1);
      const selection = view.state.selection;
      const tr = view.state.tr.replace(at, at, slice).setMeta("appendedTransaction", opening);
      const end = tr.mapping.map(at, 1);
      const followed = selection.empty && selection.from === at;
      if (followed) tr.setSelection(TextSelection.create(tr.doc, end)).scrollIntoView();
      const before = view.state.doc;
      view.dispatch(tr);
      // A view that took no edit (read only, refused) takes none of the rest either.
      if (view.state.doc === before) return;
      point = end;
    }
  } finally {
    stop();
  }
}

/**
 * The clipboard's text taken in as plain text: the document is noted before
 * the read, and a document that changed meanwhile takes nothing
 * ("ui.clipboardStale"). Failures are reported.
 */
export async function readPlainText(view: EditorView, read: () => Promise<string>, report: (error: unknown) => void, follow: Follow): Promise<void> {
  const noted = view.state.doc;
  let text: string;
  try {
    text = await read();
  } catch (error) {
    report(error);
    return;
  }
  if (view.isDestroyed || !text) return;
  if (!view.state.doc.eq(noted)) {
    report(new LocalizedError("ui.clipboardStale"));
    return;
  }
  try {
    await insertPlainText(view, text, follow);
  } catch (error) {
    report(error);
  }
}
