import { beforeAll, describe, expect, it } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import type { MarkdownContext } from "../context";
import { MarkdownProjection } from "../projection";
import { testContext } from "../testContext";
import { collectUnits } from "./outline";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

const docOf = (text: string) => new MarkdownProjection(text, ctx).doc;
// The same document made of new nodes, so nothing read before is found again.
const fresh = (doc: ProseNode) => doc.type.schema.nodeFromJSON(doc.toJSON());

const CHAPTER = [
  "# One",
  "First words of the section,\nover two lines.",
  "- a list item\n- ## a heading in a list",
  "> a quotation",
  "```js\nconst a = 1;\n\n// two\n```",
  "| a | b |\n|---|---|\n| c | d |",
  "![the alt](pictures/cat.png)",
  "## Two",
  "x".repeat(300),
  "more words",
].join("\n\n");

describe("the strip's units", () => {
  it("are every heading at any depth, table, code block and picture alone, in order, with their titles and previews", () => {
    const doc = docOf(CHAPTER);
    const units = collectUnits(doc);
    expect(units.map((u) => [u.kind, u.level, u.summary, u.preview])).toEqual([
      ["heading", 1, "One", "First words of the section, over two lines. a list item"],
      ["heading", 2, "a heading in a list", "a quotation"],
      ["code", 0, "js", "const a = 1;\n// two"],
      ["table", 0, "", "a · b\nc · d"],
      ["image", 0, "", "the alt"],
      ["heading", 2, "Two", `${"x".repeat(120)}…`],
    ]);
    for (const unit of units) expect(doc.nodeAt(unit.pos)?.type.name).toBe({ heading: "heading", code: "code_block", table: "table", image: "paragraph" }[unit.kind]);
  });

  // After an edit only the blocks it made anew are read again: the units must be those of
  // the whole document read afresh, positions and previews included.
  it.each([
    ["typing in a section's first paragraph", "First", "Firmly first"],
    ["typing a heading's words", "Two", "Two and a half"],
    ["typing in the quotation a heading's preview gathers", "quotation", "long quotation"],
    ["typing in a code block", "const a", "let a"],
  ])("after %s are those of the document read afresh", (_, find, by) => {
    const doc = docOf(CHAPTER);
    collectUnits(doc);
    let at = -1;
    doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(find)) at = pos + node.text!.indexOf(find);
      return at < 0;
    });
    expect(at).toBeGreaterThan(0);
    const state = EditorState.create({ doc });
    const edited = state.apply(state.tr.insertText(by, at, at + find.length)).doc;
    expect(collectUnits(edited)).toEqual(collectUnits(fresh(edited)));
  });

  it("after a heading is added or a block removed, every later unit moves with it", () => {
    const doc = docOf(CHAPTER);
    const before = collectUnits(doc);
    const state = EditorState.create({ doc });
    const heading = doc.type.schema.nodes.heading!.create({ level: 3 }, doc.type.schema.text("Inserted"));
    const added = state.apply(state.tr.insert(doc.child(0).nodeSize, heading)).doc;
    expect(collectUnits(added)).toEqual(collectUnits(fresh(added)));
    expect(collectUnits(added).map((u) => u.summary)).toEqual(["One", "Inserted", ...before.slice(1).map((u) => u.summary)]);
    const removed = state.apply(state.tr.delete(0, doc.child(0).nodeSize)).doc;
    expect(collectUnits(removed)).toEqual(collectUnits(fresh(removed)));
  });
});
