/**
 * What the writing view can keep of a Markdown tree, told without the
 * page's texts, so a reading worker tells it for its piece as the page does
 * for the whole: the first node it cannot keep (with where and why), and
 * whether a written text differs from the read one only in table padding.
 */
import type { Nodes, Root } from "mdast";

export type Reason =
  | "tableExtraCells" | "codeInfo" | "nestedDefinition" | "quoteReference" | "html"
  | "longLine" | "tooManyBlocks" | "tooDeep" | "unsupported" | "other";

export interface Refusal {
  line: number;
  reason: Reason;
  detail?: string;
}

const ALLOWED = new Set([
  "root", "paragraph", "text", "heading", "emphasis", "strong", "delete", "inlineCode", "code", "break", "thematicBreak",
  "blockquote", "list", "listItem", "link", "image", "table", "tableRow", "tableCell", "rawBlock", "inlineMath", "highlight",
  "footnoteRef", "footnoteDef", "html",
]);

const WIKI = /\[\[[^[\]\n]+\]\]/;
const CONTAINER_LINE = /(^|\n):::/;

export function lineOf(node: { position?: { start: { line: number } } }): number {
  return node.position?.start.line ?? 1;
}

/** The first node (in reading order) the writing view cannot keep: the notice's key, the syntax's node type for a syntax it does not know, and where. */
export function unkept(node: Nodes | Root): { key: string; type?: string; at: Refusal } | null {
  if (!ALLOWED.has(node.type)) {
    const at: Refusal = node.type === "definition"
      ? { line: lineOf(node), reason: "nestedDefinition" }
      : { line: lineOf(node), reason: "unsupported", detail: node.type };
    return { key: "ui.sourceSyntax", type: node.type, at };
  }
  if (node.type === "table") {
    // Readers cut such a row back to the header, and the table editing would widen the header instead.
    const width = node.children[0]?.children.length ?? 0;
    const row = node.children.find((r) => r.children.length > width);
    if (row) return { key: "ui.sourceRoundtrip", at: { line: lineOf(row), reason: "tableExtraCells", detail: String(row.children.length - width) } };
  }
  if (node.type === "text") {
    const wiki = WIKI.exec(node.value);
    const colons = CONTAINER_LINE.exec(node.value);
    const match = [wiki, colons].filter((m) => m !== null).sort((a, b) => a!.index - b!.index)[0];
    if (match) {
      const breaks = (node.value.slice(0, match.index).match(/\n/g)?.length ?? 0) + (match[0].startsWith("\n") ? 1 : 0);
      return { key: "ui.sourceExtensions", at: { line: lineOf(node) + breaks, reason: "unsupported", detail: match === wiki ? "[[…]]" : ":::" } };
    }
  }
  if ("children" in node) {
    for (const child of node.children as Nodes[]) {
      const found = unkept(child);
      if (found) return found;
    }
  }
  return null;
}

/** Whether the written text differs from the read one only in the padding of top-level table rows. */
export function onlyTablePadding(read: string, written: string, tree: Root): boolean {
  const a = read.replace(/\n$/, "").split("\n");
  const b = written.replace(/\n$/, "").split("\n");
  if (a.length !== b.length) return false;
  const tableLines = new Map<number, "row" | "delimiter">();
  for (const child of tree.children) {
    if (child.type !== "table" || !child.position) continue;
    for (let line = child.position.start.line; line <= child.position.end.line; line++) {
      tableLines.set(line - 1, line === child.position.start.line + 1 ? "delimiter" : "row");
    }
  }
  const squeeze = (line: string) => line.replace(/[ \t]*\|[ \t]*/g, "|").replace(/[ \t]+$/, "");
  const alignments = (line: string) =>
    squeeze(line).replace(/^\|/, "").replace(/\|$/, "").split("|").map((cell) => (/^:?-+:?$/.test(cell) ? `${cell.startsWith(":")}${cell.endsWith(":")}` : null));
  for (let i = 0; i < a.length; i++) {
    if (a[i] === b[i]) continue;
    const kind = tableLines.get(i);
    if (!kind) return false;
    const x = a[i]!;
    const y = b[i]!;
    if (/[\\`]/.test(x) || /[\\`]/.test(y)) return false;
    const indent = /^[ \t]*/.exec(x)![0];
    if (!y.startsWith(indent) || x[indent.length] !== "|" || y[indent.length] !== "|") return false;
    if (kind === "row" && squeeze(x) !== squeeze(y)) return false;
    if (kind === "delimiter") {
      const p = alignments(x);
      const q = alignments(y);
      if (p.includes(null) || JSON.stringify(p) !== JSON.stringify(q)) return false;
    }
  }
  return true;
}

