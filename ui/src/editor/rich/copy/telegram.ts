/**
 * Telegram's MarkdownV2 of a copied slice, for "Copy for Telegram". Telegram
 * has no headings, tables or footnotes: headings become bold lines, tables a
 * fenced block of aligned columns, footnotes numbered lines after the text.
 * Every character the format reserves is escaped, so what arrives is what was
 * written.
 */
import type { Fragment, Mark, Node as ProseNode, Slice } from "@milkdown/kit/prose/model";
import { alertKind } from "../noteSyntax";
import { isCellBreak } from "../tables/commands";
import { unwrap, type RichContext } from "./context";
import { keptAddress } from "./html";
import { writeMarked } from "./marks";
import { Notes, referencesIn } from "./notes";

const RESERVED = /[_*[\]()~`>#+\-=|{}.!\\]/g;

/** Text with each of the nineteen reserved characters preceded by a backslash. */
export function escapeTelegram(text: string): string {
  return text.replace(RESERVED, (c) => `\\${c}`);
}

/** Text inside code: only the backtick and the backslash are escaped. */
export function escapeTelegramCode(text: string): string {
  return text.replace(/[`\\]/g, (c) => `\\${c}`);
}

const WEB = /^https?:/i;
const EM_RULE = "——————";


class TelegramWriter {
  readonly notes: Notes;

  constructor(private readonly context: RichContext) {
    this.notes = new Notes(context);
  }

  private markTags(mark: Mark): { open: string; close: string } | null {
    switch (mark.type.name) {
      case "strong":
        return { open: "*", close: "*" };
      case "emphasis":
        return { open: "_", close: "_" };
      case "strike_through":
        return { open: "~", close: "~" };
      case "link": {
        const href = String(mark.attrs.href ?? "");
        if (!keptAddress(href)) return null;
        return { open: "[", close: `](${href.replace(/[)\\]/g, (c) => `\\${c}`)})` };
      }
    }
    return null;
  }

  inline(fragment: Fragment, without: ReadonlySet<string> = new Set()): string {
    return writeMarked(fragment, (mark) => (without.has(mark.type.name) ? null : this.markTags(mark)), (node) => this.leaf(node));
  }

  private leaf(node: ProseNode): string {
    switch (node.type.name) {
      case "text": {
        const text = node.text ?? "";
        if (node.marks.some((m) => m.type.name === "inlineCode")) return `\`${escapeTelegramCode(text)}\``;
        return escapeTelegram(text);
      }
      case "hardbreak":
        return "\n";
      case "image": {
        const src = String(node.attrs.src ?? "");
        const shown = escapeTelegram(String(node.attrs.alt ?? "") || src);
        return WEB.test(src) && keptAddress(src) ? `[${shown}](${src.replace(/[)\\]/g, (c) => `\\${c}`)})` : shown;
      }
      case "math_inline":
        return `\`${escapeTelegramCode(node.textContent.trim())}\``;
      case "footnote_ref":
      case "footnote_reference": {
        const label = String(node.attrs.label);
        const number = this.notes.cite(label);
        return escapeTelegram(number === null ? `[^${label}]` : `[${number}]`);
      }
      case "html":
        return isCellBreak(node) ? "\n" : "";
    }
    return escapeTelegram(node.textContent);
  }

  /** The blocks of a fragment, each as its lines. */
  blocks(fragment: Fragment): string[] {
    const out: string[] = [];
    let inlines: ProseNode[] = [];
    let rows: ProseNode[] = [];
    const flush = () => {
      if (inlines.length > 0) {
        out.push(this.inline(inlines[0]!.type.schema.nodes.paragraph!.create(null, inlines).content));
        inlines = [];
      }
      if (rows.length > 0) {
        out.push(this.table(rows));
        rows = [];
      }
    };
    fragment.forEach((node) => {
      if (node.isInline) {
        if (rows.length > 0) flush();
        inlines.push(node);
        return;
      }
      if (node.type.name === "table_row" || node.type.name === "table_header_row") {
        if (inlines.length > 0) flush();
        rows.push(node);
        return;
      }
      flush();
      const text = this.block(node);
      if (text !== null) out.push(text);
    });
    flush();
    return out;
  }

  block(node: ProseNode): string | null {
    switch (node.type.name) {
      case "paragraph":
        return this.inline(node.content);
      case "heading":
        return `*${this.inline(node.content, new Set(["strong"]))}*`;
      case "blockquote": {
        const kind = node.attrs.alert ? alertKind(String(node.attrs.alert)) : null;
        const lines = [...(kind ? [`*${escapeTelegram(this.context.alertTitles[kind])}*`] : []), ...this.blocks(node.content)];
        return lines.join("\n").split("\n").map((line) => `>${line}`).join("\n");
      }
      case "bullet_list":
      case "ordered_list":
        return this.list(node, 0);
      case "code_block": {
        const language = String(node.attrs.language ?? "").trim().split(/\s+/)[0] ?? "";
        return `\`\`\`${language}\n${escapeTelegramCode(node.textContent)}\n\`\`\``;
      }
      case "raw_block":
        return node.attrs.kind === "math" ? `\`\`\`\n${escapeTelegramCode(node.textContent.trim())}\n\`\`\`` : null;
      case "hr":
        return EM_RULE;
      case "table": {
        const rows: ProseNode[] = [];
        node.forEach((row) => rows.push(row));
        return this.table(rows);
      }
      case "footnote_def":
        return this.notes.cited(String(node.attrs.label)) ? null : this.inline(node.content);
      case "footnote_definition":
        return this.notes.cited(String(node.attrs.label)) ? null : this.blocks(node.content).join("\n");
    }
    if (node.isTextblock) return this.inline(node.content);
    return this.blocks(node.content).join("\n");
  }

  private list(list: ProseNode, depth: number): string {
    const indent = "  ".repeat(depth);
    const start = Number(list.attrs.order ?? 1);
    const lines: string[] = [];
    list.forEach((item, _offset, index) => {
      const marker = list.type.name === "ordered_list" ? `${start + index}\\.` : "•";
      const checked = item.attrs.checked;
      const box = checked === true ? "☑ " : checked === false ? "☐ " : "";
      let first = true;
      item.forEach((child) => {
        if (child.type.name === "bullet_list" || child.type.name === "ordered_list") {
          lines.push(this.list(child, depth + 1));
          return;
        }
        const text = this.block(child) ?? "";
        if (first) {
          const [head, ...rest] = text.split("\n");
          lines.push(`${indent}${marker} ${box}${head}`, ...rest.map((line) => `${indent}  ${line}`));
          first = false;
        } else lines.push(...text.split("\n").map((line) => `${indent}  ${line}`));
      });
      if (first) lines.push(`${indent}${marker} ${box}`.trimEnd());
    });
    return lines.join("\n");
  }

  // A cell's words for an aligned column: notes as their number, pictures as their description, other inline nodes a space.
  private cellText(cell: ProseNode): string {
    let text = "";
    cell.descendants((node) => {
      if (node.isText) text += node.text;
      else if (node.type.name === "footnote_ref" || node.type.name === "footnote_reference") {
        const label = String(node.attrs.label);
        const number = this.notes.cite(label);
        text += number === null ? `[^${label}]` : `[${number}]`;
      } else if (node.type.name === "image") text += String(node.attrs.alt ?? "");
      else if (node.isInline) text += " ";
      else if (node.isBlock && text !== "") text += " ";
      return !node.isInline;
    });
    return text.replace(/\s+/g, " ").trim();
  }

  /** A table as a fenced block of columns padded to their widest cell, a dash line under the header. */
  private table(rows: readonly ProseNode[]): string {
    const cells = rows.map((row) => {
      const texts: string[] = [];
      row.forEach((cell) => texts.push(this.cellText(cell)));
      return { header: row.type.name === "table_header_row", texts };
    });
    const widths: number[] = [];
    for (const row of cells) row.texts.forEach((text, i) => (widths[i] = Math.max(widths[i] ?? 0, [...text].length)));
    const lines: string[] = [];
    for (const row of cells) {
      lines.push(widths.map((width, i) => pad(row.texts[i] ?? "", width)).join(" | ").trimEnd());
      if (row.header) lines.push(widths.map((width) => "-".repeat(width)).join("-|-"));
    }
    return `\`\`\`\n${escapeTelegramCode(lines.join("\n"))}\n\`\`\``;
  }

  noteLines(): string[] {
    const lines: string[] = [];
    for (let i = 0; i < this.notes.order.length; i++) {
      const definition = this.context.footnote(this.notes.order[i]!);
      const text = definition === null ? "" : typeof definition === "string" ? escapeTelegram(definition) : this.inline(definition);
      lines.push(`${escapeTelegram(`[${i + 1}]`)} ${text}`.trimEnd());
    }
    return lines;
  }
}

function pad(text: string, width: number): string {
  return text + " ".repeat(Math.max(0, width - [...text].length));
}

/** Telegram's MarkdownV2 of a slice. */
export function telegramMarkdown(slice: Slice, context: RichContext): string {
  const content = unwrap(slice);
  const writer = new TelegramWriter(context);
  for (const label of referencesIn(content)) writer.notes.cite(label);
  const body = writer.blocks(content).filter((text) => text !== "").join("\n\n");
  const notes = writer.noteLines().join("\n");
  return [body, notes].filter((part) => part !== "").join("\n\n");
}
