/**
 * What a paste into the writing view becomes, decided by what the clipboard
 * carries and where the caret stands: the program's own copy is the Markdown
 * it was made from; HTML from anywhere else is cut down and read, with the
 * pictures it carries saved as files first; plain text is a spreadsheet's
 * rows when shaped like them, else Markdown, else plain lines; a caret in
 * code takes everything as text, one in a table cell everything as one line
 * of that cell. Nothing here ever inserts raw HTML: every failure ends in a
 * plain-text paste or a message.
 */
import { Fragment, Slice, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { LocalizedError } from "../../../services/errors";
import type { MarkdownContext } from "../markdownContext";
import { MarkdownProjection, RICH_LIMIT } from "../projection";
import { inCellText, pasteCells } from "../tables/commands";
import { looksLikeTsv, sliceGrid, tsvGrid } from "../tables/grid";
import { assistantOrigin, keepOrdinals, looksLikeAnswer, markdownInHtml, type Assistant } from "../../../document/cleanPaste";
import { fromKavelu, pastedLines, trailingBreaks } from "./lines";
import { cellLine, inCodeLike, insertPlainText, readPlainText, type Follow } from "./plain";
import { convertHtmlClipboard } from "./reader";
import { clipboardPlainText, embeddedImages, textWeight } from "./sanitize";

/** A paste that reads like an assistant's answer, and where it now stands. */
export interface PastedAnswer {
  from: number;
  to: number;
  /** The paste's HTML named the assistant, so the range is the AI's already. */
  marked: boolean;
}

/** What a paste needs of the document it lands in. */
export interface PasteHost {
  /** Saves a picture carried in pasted HTML beside the document; answers the address the document refers to it by. */
  save(dataUrl: string, name: string): Promise<string>;
  /** Markdown pasted as Markdown, so its blocks are written back to the file exactly as pasted. */
  pasted(projection: MarkdownProjection): void;
  /** A paste that reads like an assistant's answer. */
  answer?(answer: PastedAnswer): void;
  /** Marks a range as the AI's on the paste's own transaction, where the view keeps such marks. */
  markAi?(tr: Transaction, from: number, to: number): void;
  /** The document's language tag. */
  lang?: string;
  /** Every transaction the view applies, for a long paste's later batches. */
  follow: Follow;
}

/**
 * The blocks of pasted Markdown with the empty paragraphs its blank lines
 * stand for: n + 1 empty lines between two top-level blocks are n empty
 * paragraphs, one empty line only the break between them.
 */
export function withEmptyLines(projection: MarkdownProjection): Fragment {
  const blocks = projection.blocks;
  if (blocks.length === 0) return projection.doc.content;
  const source = projection.text;
  const paragraph = projection.doc.type.schema.nodes.paragraph!;
  const nodes: ProseNode[] = [];
  blocks.forEach((block, i) => {
    if (i > 0) {
      const gap = source.slice(blocks[i - 1]!.to, block.from);
      const empties = (gap.match(/\n/g)?.length ?? 0) - 2;
      for (let k = 0; k < empties; k++) nodes.push(paragraph.create());
    }
    nodes.push(block.node);
  });
  return Fragment.fromArray(nodes);
}

/** The paste in hand: its flavours as read, and what was decided about them. */
interface Paste {
  text: string;
  html: string;
  own: boolean;
  origin: Assistant | null;
}

export class ClipboardController {
  /**
   * Handles a paste event: true when it was taken (a refusal with a message
   * included), false when it carries neither text nor HTML, which leaves it
   * to the editing framework.
   */
  paste(ctx: MarkdownContext, view: EditorView, event: ClipboardEvent, report: (error: unknown) => void, host?: PasteHost): boolean {
    const data = event.clipboardData;
    if (!data) return false;
    let text = data.getData("text/plain");
    let html = data.getData("text/html");
    if (text === "" && html === "") return false;
    event.preventDefault();
    const own = text !== "" && html !== "" && fromKavelu(html);
    if (own) html = "";
    const origin = own ? null : assistantOrigin(html);
    // An answer copied in its raw form is Markdown dressed as HTML paragraphs: the text is the answer.
    if (origin && text !== "" && markdownInHtml(html, text)) html = "";
    if (text.length + textWeight(html) > RICH_LIMIT) {
      report(new LocalizedError("ui.pasteLimit"));
      return true;
    }
    text = text.replace(/\u0000/g, "\ufffd");
    const paste: Paste = { text, html, own, origin };
    const pictures = html !== "" && host && !inCodeLike(view.state) ? embeddedImages(html) : [];
    if (pictures.length === 0) {
      this.insert(ctx, view, paste, new Map(), report, host);
      return true;
    }
    const noted = view.state.doc;
    void Promise.allSettled(pictures.map((url) => host!.save(url, "image"))).then((results) => {
      if (view.isDestroyed) return;
      if (!view.state.doc.eq(noted)) {
        report(new LocalizedError("ui.imageStale"));
        return;
      }
      const saved = new Map<string, string>();
      results.forEach((result, i) => {
        if (result.status === "fulfilled") saved.set(pictures[i]!, result.value);
      });
      this.insert(ctx, view, paste, saved, report, host);
    });
    return true;
  }

  /** Reads the clipboard's text with `read` and takes it in as text. */
  readPlainText(view: EditorView, read: () => Promise<string>, report: (error: unknown) => void, follow: Follow): Promise<void> {
    return readPlainText(view, read, report, follow);
  }

  private insert(ctx: MarkdownContext, view: EditorView, paste: Paste, saved: ReadonlyMap<string, string>, report: (error: unknown) => void, host?: PasteHost): void {
    const follow: Follow = host?.follow ?? (() => () => {});
    const fallback = () => {
      const words = paste.text !== "" ? paste.text : clipboardPlainText(paste.html);
      insertPlainText(view, words, follow).catch((error) => {
        if (error instanceof LocalizedError) report(error);
      });
    };
    if (inCodeLike(view.state)) {
      fallback();
      return;
    }
    try {
      this.insertRich(ctx, view, paste, saved, host);
    } catch {
      fallback();
    }
  }

  private insertRich(ctx: MarkdownContext, view: EditorView, paste: Paste, saved: ReadonlyMap<string, string>, host?: PasteHost): void {
    const state = view.state;
    const schema = state.schema;
    const value = pastedLines(paste.text);
    const run = (command: ReturnType<typeof pasteCells>) => {
      if (!command(view.state, (tr) => view.dispatch(tr))) throw new Error("the grid was refused");
    };
    if (paste.html === "" && looksLikeTsv(value)) {
      run(pasteCells(tsvGrid(schema, value)));
      return;
    }
    let projection: MarkdownProjection | null = null;
    let slice: Slice;
    if (paste.html === "") {
      projection = new MarkdownProjection(keepOrdinals(value, host?.lang), ctx);
      slice = Slice.maxOpen(withEmptyLines(projection));
    } else slice = convertHtmlClipboard(paste.html, schema, saved);
    const grid = sliceGrid(slice);
    if (grid) {
      run(pasteCells(grid));
      return;
    }
    if (inCellText(state)) {
      view.dispatch(state.tr.replaceSelection(cellLine(slice, schema)).scrollIntoView());
      return;
    }
    // A paste that ends in a line break ends its paragraph: what stood after the caret, and
    // what the writer types next, begin a paragraph of their own. A line break kept inside
    // the pasted paragraph instead joined the next words to its last line in the file.
    const breaks = /\S/.test(value) ? trailingBreaks(value) : 0;
    const last = slice.content.lastChild;
    if (breaks > 0 && last && last.isBlock) {
      const nodes: ProseNode[] = [];
      slice.content.forEach((node) => nodes.push(node));
      nodes.push(schema.nodes.paragraph!.create());
      slice = Slice.maxOpen(Fragment.fromArray(nodes));
    }
    const { from, to } = state.selection;
    const tr = state.tr.replaceSelection(slice).scrollIntoView();
    const range = { from: tr.mapping.map(from, -1), to: tr.mapping.map(to, 1) };
    const answer = !paste.own && (paste.origin !== null || (projection !== null && looksLikeAnswer(value)));
    if (paste.origin !== null) host?.markAi?.(tr, range.from, range.to);
    view.dispatch(tr);
    if (projection) host?.pasted(projection);
    if (answer) host?.answer?.({ ...range, marked: paste.origin !== null && host.markAi !== undefined });
  }
}
