/**
 * The writing editor's tree transforms in one walk. The editor's reader runs
 * five transforms after parsing, each a walk of its own over the whole tree
 * (one of them two): ordered list items get their numbers, soft line breaks in
 * text become inline breaks, references take their definitions' links, HTML
 * in a block container becomes a paragraph holding it, and emphasis and
 * strong keep the marker they were written with. None of them looks at what
 * another one makes, so one walk does the work of all of them and gives the
 * very tree they give in turn; only references need the whole tree (their
 * definitions may lie anywhere), and those are looked up only in a tree that
 * holds a definition.
 */
import type { Root } from "mdast";
import remarkInlineLinks from "remark-inline-links";

interface Node {
  type: string;
  value?: unknown;
  children?: Node[];
  ordered?: boolean | null;
  start?: number | null;
  position?: { start: { offset?: number }; end: { offset?: number } };
  [key: string]: unknown;
}

/** The flow containers whose HTML children become paragraphs, when the editor registers none of its own. */
export const DEFAULT_CONTAINERS: ReadonlySet<string> = new Set(["root", "blockquote", "listItem", "footnoteDefinition"]);

const SOFT_BREAK = /(?<![\t ])[\t ]*(?:\r?\n|\r)/g;

/** A text node's value split at its line breaks, or null when it has none. */
function splitText(value: string): Node[] | null {
  SOFT_BREAK.lastIndex = 0;
  let match = SOFT_BREAK.exec(value);
  if (!match) return null;
  const out: Node[] = [];
  let start = 0;
  while (match) {
    if (start !== match.index) out.push({ type: "text", value: value.slice(start, match.index) });
    out.push({ type: "break", data: { isInline: true } });
    start = match.index + match[0].length;
    match = SOFT_BREAK.exec(value);
  }
  if (start < value.length) out.push({ type: "text", value: value.slice(start) });
  return out;
}

/** The HTML leaf turned into a paragraph that holds a copy of it. */
function htmlParagraph(node: Node): void {
  const leaf = { ...node };
  if (leaf.position) leaf.position = { start: { ...leaf.position.start }, end: { ...leaf.position.end } };
  delete leaf.children;
  node.children = [leaf];
  delete node.value;
  node.type = "paragraph";
}

/** A node copied for transforming: a new object with its own data, the position shared. */
function copied(node: Node): Node {
  const out = { ...node };
  if (node.data) out.data = { ...(node.data as object) };
  return out;
}

/**
 * The editor's transforms run on a copy of `tree`, which is left as read
 * (every node and child list of the result is new; positions, which the
 * transforms only read, are shared). `text` is what the tree was read from
 * (its offsets are into it), `containers` the flow container types.
 */
export function transformTree(tree: Root, text: string, containers: ReadonlySet<string> = DEFAULT_CONTAINERS): Root {
  let definitions = false;
  const walk = (node: Node): Node => {
    const out = copied(node);
    const type = node.type;
    if (type === "strong" || type === "emphasis") out.marker = text.charAt(node.position!.start.offset!);
    else if (type === "definition") definitions = true;
    const children = node.children;
    if (!children) return out;
    const kept: Node[] = [];
    const container = containers.has(type);
    for (const child of children) {
      if (!child) continue;
      if (child.type === "text") {
        const parts = child.value && typeof child.value === "string" ? splitText(child.value) : null;
        if (parts) kept.push(...parts);
        else kept.push(copied(child));
        continue;
      }
      const next = walk(child);
      if (container && next.type === "html") htmlParagraph(next);
      kept.push(next);
    }
    if (type === "list" && node.ordered) {
      const start = node.start ?? 1;
      kept.forEach((child, index) => {
        child.label = index + start;
      });
    }
    out.children = kept;
    return out;
  };
  const out = walk(tree as unknown as Node) as unknown as Root;
  if (definitions) remarkInlineLinks()(out);
  return out;
}
