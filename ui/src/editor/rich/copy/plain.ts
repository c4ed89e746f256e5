/**
 * A copy as plain text: the words between two points, blocks apart by an
 * empty line, tables as rows of Tab-separated cells, pictures as their
 * description, ruby as base and reading, and no zero-width spaces beside Thai.
 */
import type { Fragment, Node as ProseNode } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "../markdownContext";
import { parseCarrying } from "../raw";
import { isBlankParagraph } from "../schema";
import { rubyWriter, withoutThaiBreaks } from "./scripts";

const isTable = (node: ProseNode) => node.type.name === "table";
const isRow = (node: ProseNode) => node.type.name === "table_row" || node.type.name === "table_header_row";

/** A leaf's words: a line break inside a paragraph is a line feed (a space in a cell), a picture its description, any other leaf a space. */
function leafText(node: ProseNode, inCell: boolean): string {
  if (node.type.name === "hardbreak") return inCell ? " " : "\n";
  if (node.type.name === "image") return String(node.attrs.alt ?? "");
  return " ";
}

class PlainWriter {
  constructor(private readonly ruby: ((text: string) => string) | null) {}

  inline(block: ProseNode, inCell: boolean): string {
    let out = "";
    block.forEach((node) => {
      if (node.isText) {
        const text = node.text!;
        const code = block.type.spec.code || node.marks.some((m) => m.type.name === "inlineCode" || m.type.name === "link");
        const words = this.ruby && !code ? this.ruby(text) : text;
        out += inCell ? words.replace(/\n/g, " ") : words;
      } else if (node.type.name === "math_inline") out += node.textContent;
      else if (node.isLeaf) out += leafText(node, inCell);
      else out += node.textContent;
    });
    return out;
  }

  private row(row: ProseNode): string {
    const cells: string[] = [];
    row.forEach((cell) => {
      const parts: string[] = [];
      cell.forEach((block) => parts.push(block.isTextblock ? this.inline(block, true) : block.textContent));
      cells.push(parts.join(" "));
    });
    return cells.join("\t");
  }

  /** The blocks of a fragment as entries: text, or null for an empty paragraph. */
  entries(fragment: Fragment, out: (string | null)[] = []): (string | null)[] {
    let inlines: ProseNode[] = [];
    let rows: string[] = [];
    const flush = () => {
      if (inlines.length > 0) {
        const paragraph = inlines[0]!.type.schema.nodes.paragraph!.create(null, inlines);
        out.push(this.inline(paragraph, false));
        inlines = [];
      }
      if (rows.length > 0) {
        out.push(rows.join("\n"));
        rows = [];
      }
    };
    fragment.forEach((node) => {
      if (node.isInline) {
        inlines.push(node);
        return;
      }
      if (isRow(node)) {
        rows.push(this.row(node));
        return;
      }
      flush();
      if (isBlankParagraph(node)) out.push(null);
      else if (isTable(node)) {
        const lines: string[] = [];
        node.forEach((row) => lines.push(this.row(row)));
        out.push(lines.join("\n"));
      } else if (node.isTextblock) out.push(this.inline(node, false));
      else if (node.isLeaf) out.push(leafText(node, false).trim());
      else this.entries(node.content, out);
    });
    flush();
    return out;
  }
}

/** Entries joined: an empty line between blocks plus one line feed for each empty paragraph between; those at either end are left out. */
function joinEntries(entries: readonly (string | null)[]): string {
  let out = "";
  let started = false;
  let blanks = 0;
  for (const entry of entries) {
    if (entry === null) {
      if (started) blanks++;
      continue;
    }
    out += started ? "\n\n" + "\n".repeat(blanks) + entry : entry;
    started = true;
    blanks = 0;
  }
  return out;
}

/** The plain text of a fragment of the document, for a language tag. */
export function plainText(fragment: Fragment, lang?: string): string {
  const ruby = rubyWriter(lang);
  const writer = new PlainWriter(ruby ? (text) => ruby.plain(text) : null);
  return withoutThaiBreaks(joinEntries(writer.entries(fragment)));
}

/** Markdown as the plain text the writing view would copy of it; Markdown the view's reader cannot take comes back unchanged. */
export function markdownText(ctx: MarkdownContext, markdown: string, lang?: string): string {
  try {
    const doc = ctx.toDoc(ctx.transform(parseCarrying(markdown, ctx.parse), markdown));
    if (!doc) return markdown;
    return plainText(doc.content, lang);
  } catch {
    return markdown;
  }
}
