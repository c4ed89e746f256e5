import { beforeAll, describe, expect, it } from "vitest";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import type { MarkdownContext } from "../context";
import { MarkdownProjection } from "../projection";
import { testContext } from "../testContext";
import { decorationSet } from "./decorationTree";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

interface Parts {
  local: Decoration[];
  children: (number | DecorationSet)[];
}

/** A set's whole tree: each level's own decorations in order, with attributes and spec, and its children by place. */
function shape(set: DecorationSet): unknown {
  const parts = set as unknown as Parts;
  const children: unknown[] = [];
  for (let i = 0; i < parts.children.length; i += 3) {
    children.push([parts.children[i], parts.children[i + 1], shape(parts.children[i + 2] as DecorationSet)]);
  }
  const local = parts.local.map((d) => {
    const type = (d as unknown as { type: { attrs: object; constructor: { name: string } } }).type;
    return [d.from, d.to, type.constructor.name, type.attrs, d.spec];
  });
  return { local, children };
}

const TEXT = [
  '# Title "one"',
  "",
  'He said "hi" -- and *left*... `code "x"` and [a "link"](https://example.com).',
  "",
  "- first 'item'",
  "  - nested \"deeper\" item",
  "- second",
  "",
  "> Quote \"x\" with **strong** text",
  ">",
  "> > inner quote",
  "",
  "| a | \"b\" |",
  "| - | - |",
  "| c | d |",
  "",
  "```",
  'code "stays"',
  "```",
  "",
  "Last line with $x$ formula.",
  "",
].join("\n");

/** Decorations of every kind and place over a document: inline runs in every textblock, node decorations on blocks at every depth, and ones the view drops. */
function decorationsOf(doc: ProseNode, seed: number): Decoration[] {
  let state = seed;
  const random = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const out: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock) {
      const size = node.content.size;
      for (let k = 0; k < 4 && size > 0; k++) {
        const from = pos + 1 + random(size);
        const to = Math.min(pos + 1 + size, from + 1 + random(4));
        out.push(Decoration.inline(from, to, { class: `c${k}` }, { k }));
      }
      // Two at one place, kept in the order they were drawn.
      if (size > 1) out.push(Decoration.inline(pos + 1, pos + 2, { class: "a" }), Decoration.inline(pos + 1, pos + 2, { class: "b" }));
      // Empty: the view drops it.
      out.push(Decoration.inline(pos + 1, pos + 1, { class: "empty" }));
      out.push(Decoration.node(pos, pos + node.nodeSize, { lang: "ja" }));
      return false;
    }
    if (pos >= 0 && random(2) === 0) out.push(Decoration.node(pos, pos + node.nodeSize, { "data-x": String(pos) }));
    return true;
  });
  // One crossing two blocks, and a node decoration that covers no node.
  out.push(Decoration.inline(3, Math.min(doc.content.size, 40), { class: "across" }));
  out.push(Decoration.node(1, 5, { "data-bad": "" }));
  // Drawn out of document order.
  for (let i = out.length - 1; i > 0; i--) {
    const j = random(i + 1);
    [out[i], out[j]] = [out[j]!, out[i]!];
  }
  return out;
}

describe("the typography decoration set", () => {
  it.each([1, 2, 3, 4, 5])("is built as the view builds it (seed %i)", (seed) => {
    const doc = new MarkdownProjection(TEXT, ctx).doc;
    const decorations = decorationsOf(doc, seed);
    const ours = decorationSet(doc, decorations.slice());
    const view = DecorationSet.create(doc, decorations.slice());
    expect(shape(ours)).toEqual(shape(view));
  });

  it("is the empty set for no decorations", () => {
    const doc = new MarkdownProjection(TEXT, ctx).doc;
    expect(decorationSet(doc, [])).toBe(DecorationSet.empty);
  });
});
