/**
 * Sanitized clipboard HTML read into the writing view's document: the
 * editing framework's parser built from the schema's rules, with the rules
 * that make pasted HTML read as a writer means it put in front of them.
 */
import { DOMParser as ProseParser, Fragment, type TagParseRule, type Schema, type Slice } from "@milkdown/kit/prose/model";
import { sanitizeClipboard } from "./sanitize";

const ALIGNMENT = (dom: HTMLElement) => ({ alignment: dom.getAttribute("data-alignment") || "left" });

/** Whether a `p` or `div` is the empty line word processors and web editors write. */
function emptyLine(dom: HTMLElement, breaks: (count: number) => boolean): boolean {
  if ((dom.textContent ?? "").trim() !== "") return false;
  let count = 0;
  for (const element of dom.querySelectorAll("*")) {
    if (element.localName === "br") count++;
    else if (element.localName !== "span") return false;
  }
  return breaks(count);
}

const parsers = new WeakMap<Schema, ProseParser>();

/** The clipboard's parser for a schema, made once. */
export function clipboardParser(schema: Schema): ProseParser {
  let parser = parsers.get(schema);
  if (parser) return parser;
  const nodes = schema.nodes;
  const rules: TagParseRule[] = [
    {
      tag: "img[src]",
      node: "image",
      getAttrs: (dom) => ({
        src: (dom as HTMLElement).getAttribute("src") ?? "",
        alt: (dom as HTMLElement).getAttribute("alt") ?? "",
        title: (dom as HTMLElement).getAttribute("title") ?? "",
      }),
    },
    // The empty line: an empty paragraph, its break not read as a line break inside it.
    { tag: "p", node: "paragraph", getAttrs: (dom) => (emptyLine(dom as HTMLElement, (n) => n <= 1) ? null : false), getContent: () => Fragment.empty },
    { tag: "div", node: "paragraph", getAttrs: (dom) => (emptyLine(dom as HTMLElement, (n) => n === 1) ? null : false), getContent: () => Fragment.empty },
    { tag: "th", node: "table_header", getAttrs: (dom) => ALIGNMENT(dom as HTMLElement) },
    { tag: "td", node: "table_cell", getAttrs: (dom) => ALIGNMENT(dom as HTMLElement) },
    {
      tag: "pre",
      node: "code_block",
      preserveWhitespace: "full",
      getAttrs: (dom) => {
        const m = /(?:^|\s)language-(\S+)/.exec((dom as HTMLElement).querySelector("code")?.getAttribute("class") ?? "");
        return { language: m?.[1] ?? "" };
      },
    },
    ...(schema.marks.strike_through ? [{ tag: "s", mark: "strike_through" }, { tag: "strike", mark: "strike_through" }] : []),
  ];
  const base = ProseParser.fromSchema(schema);
  parser = new ProseParser(schema, [...rules.filter((r) => !r.node || nodes[r.node]), ...base.rules]);
  parsers.set(schema, parser);
  return parser;
}

/** The sanitized HTML as a slice of the writing view's document, open as far as it goes. */
export function convertHtmlClipboard(html: string, schema: Schema, saved: ReadonlyMap<string, string> = new Map()): Slice {
  const fragment = sanitizeClipboard(html, saved);
  const holder = fragment.ownerDocument.createElement("div");
  holder.append(fragment);
  return clipboardParser(schema).parseSlice(holder, { preserveWhitespace: false });
}
