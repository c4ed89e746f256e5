/**
 * The rich HTML of a copied slice, written from the document model: the
 * document's meaning in plain semantic elements, none of the editor's
 * classes, styles, data attributes or widgets, so word processors, web
 * editors and mail read it as written. Synchronous, and it reads only the
 * slice and what the context already holds.
 */
import { Fragment, type Mark, type Node as ProseNode, type Slice } from "@milkdown/kit/prose/model";
import { safeUrl } from "../address";
import { formula, KATEX_OPTIONS } from "../math/formula";
import { alertKind } from "../noteSyntax";
import { isCellBreak } from "../tables/commands";
import { INLINE_BUDGET, unwrap, type RichContext } from "./context";
import { writeMarked, type MarkTags } from "./marks";
import { Notes, referencesIn } from "./notes";
import { rubyWriter } from "./scripts";

/** Begins every HTML flavour a copy writes, so a paste of it takes the Markdown flavour instead. */
export const KAVELU_MARKER = "<!-- kavelu -->";

const ENTITY: Record<number, string> = { 0x26: "&amp;", 0x3c: "&lt;", 0x3e: "&gt;", 0x22: "&quot;" };

/** Text and attribute values with `&`, `<`, `>` and `"` as entities. */
export function escapeHtml(text: string): string {
  // Most runs of a copy hold none of the four: they are returned as they are, with nothing built.
  const n = text.length;
  let i = 0;
  for (; i < n; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x26 || c === 0x3c || c === 0x3e || c === 0x22) break;
  }
  if (i === n) return text;
  let out = "";
  let copied = 0;
  for (; i < n; i++) {
    const entity = ENTITY[text.charCodeAt(i)];
    if (entity === undefined) continue;
    out += text.slice(copied, i) + entity;
    copied = i + 1;
  }
  return out + text.slice(copied);
}

/** Whether a link's address may travel with a copy: it passes the address check and is no file address. */
export function keptAddress(href: string): boolean {
  return safeUrl(href) && !/^[\u0000-\u0020]*file:/i.test(href);
}

const WEB = /^https?:/i;
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const DRIVE = /^[a-z]:[\\/]/i;

/** A formula's source as the copy writes it: MathML without its TeX annotation when the engine is at hand, else the escaped source. */
export function formulaHtml(source: string, katex: RichContext["katex"]): { html: string; mathml: boolean } {
  const read = formula(source);
  if (read && katex) {
    try {
      const drawn = katex.renderToString(read.tex, { ...KATEX_OPTIONS, displayMode: read.display, output: "mathml" });
      const start = drawn.indexOf("<math");
      const end = drawn.lastIndexOf("</math>");
      if (start >= 0 && end > start) {
        const math = drawn
          .slice(start, end + "</math>".length)
          .replace(/<annotation\b[^>]*>[\s\S]*?<\/annotation>/g, "")
          .replace(/<\/?semantics>/g, "");
        return { html: math, mathml: true };
      }
    } catch {
      // A formula the engine cannot read is copied as its source.
    }
  }
  return { html: escapeHtml(source.trim()), mathml: false };
}

const STRONG: MarkTags = { open: "<strong>", close: "</strong>" };
const EMPHASIS: MarkTags = { open: "<em>", close: "</em>" };
const STRIKE: MarkTags = { open: "<s>", close: "</s>" };
const HIGHLIGHT: MarkTags = { open: "<mark>", close: "</mark>" };
const CODE: MarkTags = { open: "<code>", close: "</code>" };

function markTags(mark: Mark): MarkTags | null {
  switch (mark.type.name) {
    case "strong":
      return STRONG;
    case "emphasis":
      return EMPHASIS;
    case "strike_through":
      return STRIKE;
    case "highlight":
      return HIGHLIGHT;
    case "inlineCode":
      return CODE;
    case "link": {
      const href = String(mark.attrs.href ?? "");
      return keptAddress(href) ? { open: `<a href="${escapeHtml(href)}">`, close: "</a>" } : null;
    }
  }
  return null;
}

const isList = (node: ProseNode) => node.type.name === "bullet_list" || node.type.name === "ordered_list";


/** One HTML copy's writer: its budget for pictures, its notes and the context. */
class HtmlWriter {
  private spent = 0;
  private over = false;
  skipped = 0;
  readonly notes: Notes;
  private readonly ruby;

  constructor(private readonly context: RichContext) {
    this.notes = new Notes(context);
    this.ruby = rubyWriter(context.lang);
  }

  /** Charges a picture's address to the budget: false (and counted) once the budget is gone. */
  private fits(url: string): boolean {
    if (!this.over && this.spent + url.length <= INLINE_BUDGET) {
      this.spent += url.length;
      return true;
    }
    this.over = true;
    this.skipped++;
    return false;
  }

  /** The address a picture is copied with, or null when it is left out. */
  private pictureSource(src: string): string | null {
    if (WEB.test(src)) return safeUrl(src) ? src : null;
    if (SCHEME.test(src) && !DRIVE.test(src)) return null;
    const drawn = this.context.image(src);
    if (!drawn || !drawn.startsWith("data:image/")) return null;
    return this.fits(drawn) ? drawn : null;
  }

  // The tags of each link met, by the mark itself: its address is checked and escaped once per copy, not once per run it covers.
  private readonly tagsOf = new Map<Mark, MarkTags | null>();
  private readonly markTagsOf = (mark: Mark): MarkTags | null => {
    if (mark.type.name !== "link") return markTags(mark);
    let tags = this.tagsOf.get(mark);
    if (tags === undefined) {
      tags = markTags(mark);
      this.tagsOf.set(mark, tags);
    }
    return tags;
  };
  private readonly leafOf = (node: ProseNode): string => this.leaf(node);

  /** Inline content with its marks as nested elements, always well formed whatever order the marks came in. */
  inline(fragment: Fragment): string {
    return writeMarked(fragment, this.markTagsOf, this.leafOf);
  }

  private leaf(node: ProseNode): string {
    switch (node.type.name) {
      case "text": {
        const text = node.text ?? "";
        const code = node.marks.some((m) => m.type.name === "inlineCode" || m.type.name === "link");
        const written = this.ruby && !code ? this.ruby.html(text) : escapeHtml(text);
        return written.indexOf("\n") < 0 ? written : written.replace(/\n/g, "<br>");
      }
      case "hardbreak":
        return "<br>";
      case "image": {
        const alt = String(node.attrs.alt ?? "");
        const src = this.pictureSource(String(node.attrs.src ?? ""));
        if (src === null) return escapeHtml(alt);
        const title = String(node.attrs.title ?? "");
        return `<img src="${escapeHtml(src)}" alt="${escapeHtml(alt)}"${title ? ` title="${escapeHtml(title)}"` : ""}>`;
      }
      case "math_inline":
        return formulaHtml(node.textContent, this.context.katex).html;
      case "footnote_ref":
      case "footnote_reference": {
        const label = String(node.attrs.label);
        const number = this.notes.cite(label);
        return number === null ? escapeHtml(`[^${label}]`) : `<sup>${number}</sup>`;
      }
      case "html":
        return isCellBreak(node) ? "<br>" : "";
    }
    return escapeHtml(node.textContent);
  }

  /** Whether a paragraph holds only pictures that are left out. */
  private onlyLostPictures(node: ProseNode): boolean {
    if (node.childCount === 0) return false;
    let only = true;
    node.forEach((child) => {
      if (child.type.name !== "image") only = false;
    });
    return only;
  }

  /** The blocks of a fragment, one a line; inline nodes and rows standing among them are gathered into one paragraph or one table. */
  blocks(fragment: Fragment): string[] {
    const lines: string[] = [];
    let inlines: ProseNode[] = [];
    let rows: ProseNode[] = [];
    const flush = () => {
      if (inlines.length > 0) {
        const html = this.inline(Fragment.fromArray(inlines));
        if (html !== "") lines.push(`<p>${html}</p>`);
        inlines = [];
      }
      if (rows.length > 0) {
        lines.push(this.table(rows));
        rows = [];
      }
    };
    fragment.forEach((node) => {
      if (node.isInline) {
        if (rows.length > 0) flush();
        inlines.push(node);
        return;
      }
      const name = node.type.name;
      if (name === "table_row" || name === "table_header_row") {
        if (inlines.length > 0) flush();
        rows.push(node);
        return;
      }
      if (name === "table_cell" || name === "table_header") {
        if (inlines.length > 0) flush();
        rows.push(node.type.schema.nodes.table_row!.create(null, node.type.schema.nodes.table_cell!.create(node.attrs, node.content)));
        return;
      }
      flush();
      const html = this.block(node);
      if (html !== "") lines.push(html);
    });
    flush();
    return lines;
  }

  private container(open: string, close: string, first: string | null, inner: string[]): string {
    return [open, ...(first ? [first] : []), ...inner, close].join("\n");
  }

  block(node: ProseNode): string {
    switch (node.type.name) {
      case "paragraph": {
        if (node.childCount === 0) return "<p><br></p>";
        const html = this.inline(node.content);
        if (html === "" || (this.onlyLostPictures(node) && !html.includes("<img"))) return "";
        return `<p>${html}</p>`;
      }
      case "heading": {
        const level = Math.min(6, Math.max(1, Number(node.attrs.level) || 1));
        return `<h${level}>${this.inline(node.content)}</h${level}>`;
      }
      case "blockquote": {
        const kind = node.attrs.alert ? alertKind(String(node.attrs.alert)) : null;
        const title = kind ? `<p><strong>${escapeHtml(this.context.alertTitles[kind])}</strong></p>` : null;
        return this.container("<blockquote>", "</blockquote>", title, this.blocks(node.content));
      }
      case "bullet_list":
        return this.container("<ul>", "</ul>", null, this.items(node));
      case "ordered_list": {
        const start = Number(node.attrs.order ?? 1);
        return this.container(start !== 1 ? `<ol start="${start}">` : "<ol>", "</ol>", null, this.items(node));
      }
      case "list_item":
        return this.item(node);
      case "code_block":
        return this.code(node);
      case "hr":
        return "<hr>";
      case "table": {
        const rows: ProseNode[] = [];
        node.forEach((row) => rows.push(row));
        return this.table(rows);
      }
      case "table_row":
      case "table_header_row":
        return this.table([node]);
      case "raw_block": {
        if (node.attrs.kind !== "math") return "";
        const { html, mathml } = formulaHtml(node.textContent, this.context.katex);
        return mathml ? html : `<p>${html}</p>`;
      }
      case "footnote_def": {
        if (this.notes.cited(String(node.attrs.label))) return "";
        const html = this.inline(node.content);
        return html === "" ? "" : `<p>${html}</p>`;
      }
      case "footnote_definition": {
        if (this.notes.cited(String(node.attrs.label))) return "";
        return this.blocks(node.content).join("\n");
      }
    }
    if (node.isTextblock) return `<p>${this.inline(node.content)}</p>`;
    return this.blocks(node.content).join("\n");
  }

  private items(list: ProseNode): string[] {
    const items: string[] = [];
    list.forEach((item) => items.push(this.item(item)));
    return items;
  }

  private item(item: ProseNode): string {
    const checked = item.attrs.checked;
    const box = checked === true ? "☑ " : checked === false ? "☐ " : "";
    let own = 0;
    item.forEach((child) => {
      if (!isList(child)) own++;
    });
    const parts: string[] = [];
    let boxed = false;
    item.forEach((child) => {
      if (!isList(child) && child.isTextblock) {
        const text = (boxed ? "" : box) + this.inline(child.content);
        boxed = true;
        parts.push(own === 1 ? text : `<p>${text}</p>`);
        return;
      }
      const html = this.block(child);
      if (html !== "") parts.push(html);
    });
    if (!boxed && box) parts.unshift(box.trimEnd());
    return `<li>${parts.join("\n")}</li>`;
  }

  private code(node: ProseNode): string {
    const language = String(node.attrs.language ?? "").trim().split(/\s+/)[0] ?? "";
    const text = node.textContent;
    if (language.toLowerCase() === "mermaid") {
      const picture = this.context.diagram(text);
      if (picture && this.fits(picture)) return `<img src="${escapeHtml(picture)}" alt="diagram">`;
    }
    const cls = language ? ` class="language-${escapeHtml(language)}"` : "";
    return `<pre><code${cls}>${escapeHtml(text)}</code></pre>`;
  }

  /** A table of rows, the header row in `thead` and the rest in `tbody`, one element a line. */
  private table(rows: readonly ProseNode[]): string {
    const head = rows.filter((row) => row.type.name === "table_header_row");
    const body = rows.filter((row) => row.type.name !== "table_header_row");
    const alignments: string[] = [];
    rows[0]?.forEach((cell) => alignments.push(String(cell.attrs.alignment ?? "")));
    const lines = ["<table>"];
    const part = (tag: string, list: readonly ProseNode[]) => {
      if (list.length === 0) return;
      lines.push(`<${tag}>`);
      for (const row of list) {
        lines.push("<tr>");
        row.forEach((cell, _offset, index) => {
          const name = cell.type.name === "table_header" ? "th" : "td";
          const align = String(cell.attrs.alignment ?? alignments[index] ?? "");
          const attr = align === "left" || align === "center" || align === "right" ? ` align="${align}"` : "";
          const paragraphs: string[] = [];
          cell.forEach((block) => paragraphs.push(block.isTextblock ? this.inline(block.content) : this.blocks(block.content).join("")));
          lines.push(`<${name}${attr}>${paragraphs.join("<br>")}</${name}>`);
        });
        lines.push("</tr>");
      }
      lines.push(`</${tag}>`);
    };
    part("thead", head);
    part("tbody", body);
    lines.push("</table>");
    return lines.join("\n");
  }

  /** The cited notes in number order, a note citing another adding it to the end. */
  noteList(): string {
    if (this.notes.order.length === 0) return "";
    const items: string[] = [];
    for (let i = 0; i < this.notes.order.length; i++) {
      const definition = this.context.footnote(this.notes.order[i]!);
      const html = definition === null ? "" : typeof definition === "string" ? escapeHtml(definition) : this.inline(definition);
      items.push(`<li>${html}</li>`);
    }
    return ["<ol>", ...items, "</ol>"].join("\n");
  }
}

/** The HTML a slice copies as (empty when there is nothing to write), and how many pictures the budget left out. */
export function richHtml(slice: Slice, context: RichContext): { html: string; skipped: number } {
  const content = unwrap(slice);
  const writer = new HtmlWriter(context);
  // Every reference is numbered before anything is written, so a definition in the copy knows whether it is cited.
  for (const label of referencesIn(content)) writer.notes.cite(label);
  const body = writer.blocks(content).join("\n");
  const notes = writer.noteList();
  const joined = [body, notes].filter((part) => part !== "").join("\n");
  return { html: joined === "" ? "" : KAVELU_MARKER + joined, skipped: writer.skipped };
}

/** One block as the HTML copy writes it (the Habr writer's tables). */
export function blockHtml(node: ProseNode, context: RichContext): string {
  return new HtmlWriter(context).block(node);
}
