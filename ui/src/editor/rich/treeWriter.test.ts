import { describe, expect, it } from "vitest";
import { SerializerState } from "@milkdown/kit/transformer";
import type { Mark, Node as ProseNode } from "@milkdown/kit/prose/model";
import { parseCarrying } from "./raw";
import { readmes } from "./readmes";
import { withBlankParagraphs } from "./schema";
import { testContext } from "./testContext";
import { documentTree } from "./treeWriter";

// Marks that meet, nest, span breaks and carry spaces at their ends: where the writer merges and moves.
const CASES: [string, string][] = [
  ["marks side by side and nested", "*a* *b* **c***d* ***e*** _f_**g** ~~h~~==i== `j`*k*\n"],
  ["links and marks across them", "[**a** b](u) [c](u)[d](u) *[e](u)* **[f](u \"t\")** ![i](p.png) [g](v)[g](v)\n"],
  ["spaces at the ends of marks", "a ** b ** c * d * e\\\n**f\n g**\n"],
  ["marks over breaks and code", "*a  \nb* **`c` d** ~~e\\\nf~~\n"],
  ["blocks", "# h *e*\n\n> q **r**\n\n- a\n  - *b*\n\n1. c\n\n| a | *b* |\n|-|-|\n| 1 | **2** |\n\n```js\ncode\n```\n\n---\n\nnote[^1]\n\n[^1]: the *note*\n"],
  ["empty and blank", "\n\n<br />\n\n<br>\n"],
];

/** The tree the editor's own serializer state makes of `doc`. */
function editorsTree(doc: ProseNode): unknown {
  return new SerializerState(doc.type.schema).run(doc).build();
}

describe("the document's Markdown tree", () => {
  it("is the editor serializer's, key for key, on the READMEs and the mark cases", async () => {
    const ctx = await testContext();
    const texts = [...readmes(), ...CASES];
    expect(texts.length).toBeGreaterThan(CASES.length + 50);
    let compared = 0;
    for (const [name, text] of texts) {
      const doc = ctx.toDoc(ctx.transform(parseCarrying(text, ctx.parse), text));
      if (!doc) continue;
      const whole = withBlankParagraphs(doc);
      expect(JSON.stringify(documentTree(ctx.schema, whole)), name).toBe(JSON.stringify(editorsTree(whole)));
      compared++;
    }
    expect(compared).toBeGreaterThan(50);
  });

  it("is the editor serializer's on runs of text under every mix of marks", async () => {
    const ctx = await testContext();
    const { schema } = ctx;
    const m = schema.marks;
    const marks = [
      m.emphasis!.create({ marker: "*" }), m.emphasis!.create({ marker: "_" }), m.strong!.create({ marker: "*" }),
      m.inlineCode!.create(), m.link!.create({ href: "u" }), m.link!.create({ href: "v", title: "t" }), m.strike_through!.create(),
    ];
    const words = ["a", " b", "c ", " ", "d e"];
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2 ** 31), seed % n);
    const paragraphs = Array.from({ length: 400 }, () =>
      schema.nodes.paragraph!.create(null, Array.from({ length: 2 + random(5) }, () => {
        const set = marks.filter(() => random(3) === 0).reduce<readonly Mark[]>((all, mark) => mark.addToSet(all), []);
        return schema.text(words[random(words.length)]!, set);
      })));
    const doc = schema.topNodeType.create(null, paragraphs);
    expect(JSON.stringify(documentTree(schema, doc))).toBe(JSON.stringify(editorsTree(doc)));
  });

  it("fails as the editor's does on a node no kind writes", async () => {
    const ctx = await testContext();
    const stray = { type: { name: "stray" }, marks: [] } as unknown as ProseNode;
    expect(() => documentTree(ctx.schema, stray)).toThrow(/Cannot match target serializer/);
  });
});
