/**
 * Whether two blocks read from Markdown mean the same: the comparison of the
 * check that a document written back reads as it was read. What a parse
 * records but the text does not say (positions, looseness, labels) does not
 * count, nor the order of marks, runs of blanks, HTML's indentation or short
 * table rows. On the page and on the reading workers.
 */
import type { Nodes } from "mdast";

const IGNORED = new Set(["position", "spread", "data", "label", "listType"]);

/** The value without the keys a parse records but the text does not say. */
export function semantic(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(semantic);
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) if (!IGNORED.has(key) && inner !== undefined) out[key] = semantic(inner);
    return out;
  }
  return value;
}

export function sameMeaning(a: unknown, b: unknown): boolean {
  return JSON.stringify(semantic(a)) === JSON.stringify(semantic(b));
}

const MARKS = new Set(["strong", "emphasis", "delete", "link", "highlight"]);

function markKey(node: Nodes): string {
  const own: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(node)) if (key !== "children" && !IGNORED.has(key)) own[key] = value;
  return JSON.stringify(own);
}

interface Run {
  type: "run";
  marks: string[];
  leaf: unknown;
}

function runs(children: Nodes[], marks: string[], out: Run[]): Run[] {
  for (const child of children) {
    if (MARKS.has(child.type) && "children" in child) {
      runs(child.children as Nodes[], [...marks, markKey(child)].sort(), out);
    } else if (child.type === "text") {
      for (const piece of child.value.split(/([ \t]+)/)) {
        if (piece === "") continue;
        const pieceMarks = /^[ \t]+$/.test(piece) ? [] : marks;
        const last = out[out.length - 1];
        const lastLeaf = last?.leaf as { type: string; value: string } | undefined;
        if (last && lastLeaf?.type === "text" && JSON.stringify(last.marks) === JSON.stringify(pieceMarks)) lastLeaf.value += piece;
        else out.push({ type: "run", marks: pieceMarks, leaf: { type: "text", value: piece } });
      }
    } else {
      out.push({ type: "run", marks, leaf: canonical(child) });
    }
  }
  return out;
}

/** A block in the form where mark order, blank runs, HTML indentation and short table rows do not count. */
export function canonical(node: Nodes): unknown {
  const value = semantic(node) as Record<string, unknown>;
  if (node.type === "html") return { ...value, value: node.value.replace(/\n[ \t]+/g, "\n") };
  if (node.type === "paragraph" || node.type === "heading" || node.type === "tableCell") {
    return { ...value, children: runs(node.children as Nodes[], [], []) };
  }
  if (node.type === "table") {
    const width = node.children[0]?.children.length ?? 0;
    const rows = node.children.map((row) => {
      const cells = row.children.map((cell) => canonical(cell));
      while (cells.length < width) cells.push({ type: "tableCell", children: [] });
      return { type: "tableRow", children: cells };
    });
    return { ...value, children: rows };
  }
  if ("children" in node) return { ...value, children: (node.children as Nodes[]).map(canonical) };
  return value;
}

export function sameBlock(a: Nodes, b: Nodes): boolean {
  return sameMeaning(a, b) || JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
}
