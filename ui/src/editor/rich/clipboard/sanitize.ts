/**
 * Pasted HTML cut down to a small set of plain elements before the writing
 * view reads it. The HTML is parsed into an inert document (nothing in it
 * runs or loads) and a new fragment is built from it, element by element,
 * from an allow-list: no source element and no attribute survives except
 * those named here, and no address that could run script or carry data
 * other than a picture (which becomes a file beside the document).
 */
import { safeUrl } from "../address";

/** The elements kept, with the few attributes each may keep. */
export const KEPT = new Set([
  "p", "div", "span", "br", "h1", "h2", "h3", "h4", "h5", "h6", "b", "strong", "i", "em", "s", "del", "strike",
  "code", "pre", "a", "img", "blockquote", "ul", "ol", "li", "table", "thead", "tbody", "tfoot", "tr", "th", "td", "hr",
]);

/** The elements that go with everything inside them. */
export const DISCARDED = new Set(["head", "meta", "style", "script", "link", "iframe", "object", "embed", "template", "noscript"]);

/** A picture carried inside the HTML itself: the only `data:` address ever let through. */
const EMBEDDED = /^data:image\/(?:png|jpeg|gif|webp);base64,[a-z0-9+/]*={0,2}$/i;
/** Any picture data: it becomes a file, not text, so it weighs nothing. */
const PICTURE_DATA = /data:image\/[a-z0-9+.\-_]+;base64,[a-z0-9+/=]+/gi;

const ALIGNMENTS = new Set(["left", "center", "right"]);
const CONVERTED_SPACE = /(?:^|\s)Apple-converted-space(?:\s|$)/;
/** The most elements deep a paste is read; anything deeper is unwrapped into its ancestor. */
export const PASTE_DEPTH = 256;

/** The address with every white-space character removed, as an embedded picture is matched and looked up. */
export function compact(src: string): string {
  return src.replace(/\s+/g, "");
}

/** Whether an `img` source is a picture embedded in the HTML. */
export function isEmbedded(src: string): boolean {
  return EMBEDDED.test(compact(src));
}

/** The HTML's length less its picture data: what the paste would bring in as text. */
export function textWeight(html: string): number {
  let weight = html.length;
  for (const m of html.matchAll(PICTURE_DATA)) weight -= m[0].length;
  return weight;
}

/** The HTML read into an inert document of its own. */
export function inertDocument(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

/** Every distinct embedded picture of the HTML, white space removed, in document order. */
export function embeddedImages(html: string): string[] {
  const seen = new Set<string>();
  for (const img of inertDocument(html).querySelectorAll("img[src]")) {
    const src = compact(img.getAttribute("src") ?? "");
    if (EMBEDDED.test(src)) seen.add(src);
  }
  return [...seen];
}

function alignmentOf(cell: Element): string | null {
  const align = (cell.getAttribute("align") ?? "").trim().toLowerCase();
  if (ALIGNMENTS.has(align)) return align;
  const style = /(?:^|;)\s*text-align\s*:\s*([a-z]+)/i.exec(cell.getAttribute("style") ?? "");
  const fromStyle = style?.[1]?.toLowerCase() ?? "";
  return ALIGNMENTS.has(fromStyle) ? fromStyle : null;
}

const LANGUAGE_CLASS = /^language-([A-Za-z0-9_+-]+)$/;

/** The copy of one kept element: the same name and only the attributes allowed for it. */
function keptElement(out: Document, source: Element, name: string, saved: ReadonlyMap<string, string>): Node | null {
  const attr = (element: Element, key: string) => {
    const value = source.getAttribute(key);
    if (value !== null) element.setAttribute(key, value);
  };
  if (name === "img") {
    const src = source.getAttribute("src") ?? "";
    const alt = source.getAttribute("alt") ?? "";
    if (/^\s*data:/i.test(src)) {
      const address = saved.get(compact(src));
      if (!address) return alt === "" ? null : out.createTextNode(alt);
      const img = out.createElement("img");
      img.setAttribute("src", address);
      attr(img, "alt");
      attr(img, "title");
      return img;
    }
    if (!safeUrl(src)) return alt === "" ? null : out.createTextNode(alt);
    const img = out.createElement("img");
    img.setAttribute("src", src);
    attr(img, "alt");
    attr(img, "title");
    return img;
  }
  const element = out.createElement(name);
  switch (name) {
    case "a": {
      const href = source.getAttribute("href") ?? "";
      if (safeUrl(href)) element.setAttribute("href", href);
      attr(element, "alt");
      attr(element, "title");
      break;
    }
    case "ol": {
      const start = source.getAttribute("start");
      if (start !== null && /^\d+$/.test(start)) element.setAttribute("start", start);
      break;
    }
    case "li": {
      const box = source.querySelector('input[type="checkbox" i]');
      const typed = source.getAttribute("data-item-type") === "task";
      if (box || typed) {
        element.setAttribute("data-item-type", "task");
        const checked = box ? box.hasAttribute("checked") : source.getAttribute("data-checked") === "true";
        element.setAttribute("data-checked", checked ? "true" : "false");
      }
      break;
    }
    case "td":
    case "th": {
      const align = alignmentOf(source);
      if (align) element.setAttribute("data-alignment", align);
      break;
    }
    case "code": {
      for (const name of (source.getAttribute("class") ?? "").split(/\s+/)) {
        const m = LANGUAGE_CLASS.exec(name);
        if (m) {
          element.setAttribute("class", `language-${m[1]}`);
          break;
        }
      }
      break;
    }
  }
  return element;
}

/** Tables squared up: every row as wide as the widest, the first row header cells and the rest data cells. */
function squareTables(root: ParentNode, out: Document): void {
  for (const table of [...root.querySelectorAll("table")]) {
    const rows = [...table.querySelectorAll("tr")].filter((row) => row.closest("table") === table);
    const width = Math.max(0, ...rows.map((row) => [...row.children].filter((c) => c.localName === "td" || c.localName === "th").length));
    const squared = out.createElement("table");
    rows.forEach((row, index) => {
      const tr = out.createElement("tr");
      const cells = [...row.children].filter((c) => c.localName === "td" || c.localName === "th");
      for (let c = 0; c < width; c++) {
        const cell = out.createElement(index === 0 ? "th" : "td");
        const source = cells[c];
        if (source) {
          const align = source.getAttribute("data-alignment");
          if (align) cell.setAttribute("data-alignment", align);
          cell.append(...source.childNodes);
        }
        tr.append(cell);
      }
      squared.append(tr);
    });
    if (rows.length === 0) {
      // A table of no rows is only the text it held.
      table.replaceWith(...table.childNodes);
      continue;
    }
    table.replaceWith(squared);
  }
}

/**
 * A new inert fragment of the HTML's allowed parts: text as text, kept
 * elements with their allowed attributes, discarded elements gone with their
 * content, any other element unwrapped. Embedded pictures take the address
 * they were saved under (`saved`, keyed by the address without white space),
 * or become their description.
 */
export function sanitizeClipboard(html: string, saved: ReadonlyMap<string, string> = new Map()): DocumentFragment {
  const source = inertDocument(html);
  const out = document.implementation.createHTMLDocument("");
  const root = out.createDocumentFragment();
  // An explicit stack: no paste is deep enough to overflow the reader.
  const stack: { node: Node; into: Node; depth: number; spaces: boolean }[] = [];
  const push = (from: Node, into: Node, depth: number, spaces: boolean) => {
    const children = [...from.childNodes];
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i]!, into, depth, spaces });
  };
  push(source.body ?? source.documentElement, root, 0, false);
  while (stack.length > 0) {
    const { node, into, depth, spaces } = stack.pop()!;
    if (node.nodeType === 3) {
      const text = node.nodeValue ?? "";
      into.appendChild(out.createTextNode(spaces ? text.replace(/\u00a0/g, " ") : text));
      continue;
    }
    if (node.nodeType !== 1) continue;
    const element = node as Element;
    const name = element.localName.toLowerCase();
    if (DISCARDED.has(name)) continue;
    // A browser writes the spaces it must keep as no-break spaces in a span of this class: they are ordinary spaces.
    const converted = spaces || (name === "span" && CONVERTED_SPACE.test(element.getAttribute("class") ?? ""));
    if (!KEPT.has(name) || depth >= PASTE_DEPTH) {
      push(element, into, depth, converted);
      continue;
    }
    const copy = keptElement(out, element, name, saved);
    if (!copy) continue;
    into.appendChild(copy);
    if (copy.nodeType === 1 && name !== "img") push(element, copy, depth + 1, converted);
  }
  squareTables(root, out);
  return root;
}

const BLOCK_LINES = new Set(["p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "blockquote", "pre"]);

/** The HTML's words as plain text: line breaks and block ends as line feeds, cells ended by a Tab, pictures as their description. */
export function clipboardPlainText(html: string): string {
  const root = sanitizeClipboard(html);
  let out = "";
  const stack: (Node | string)[] = [...root.childNodes].reverse();
  while (stack.length > 0) {
    const item = stack.pop()!;
    if (typeof item === "string") {
      out += item;
      continue;
    }
    if (item.nodeType === 3) {
      out += item.nodeValue ?? "";
      continue;
    }
    if (item.nodeType !== 1) continue;
    const element = item as Element;
    const name = element.localName;
    if (name === "br") {
      out += "\n";
      continue;
    }
    if (name === "img") {
      out += element.getAttribute("alt") ?? "";
      continue;
    }
    if (BLOCK_LINES.has(name)) stack.push("\n");
    else if (name === "td" || name === "th") stack.push("\t");
    const children = [...element.childNodes];
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
  return out.replace(/\s+$/, "");
}
