import { remarkCtx } from "@milkdown/kit/core";
import type { Root } from "mdast";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { buildEditor } from "./context";
import { parseInPieces } from "./pieces";
import { parseCarrying } from "./raw";
import { transformTree } from "./readerTransforms";
import { readmes } from "./readmes";
import { testContext } from "./testContext";
import { fuzzOptions } from "../../../test/fuzz";


// Texts that give each transform its work, with cuts between their blocks.
const CASES: [string, string][] = [
  ["ordered lists with starts", "3. a\n4. b\n\npara\n\n1) c\n\n- d\n- e\n\n7. f\n   1. g\n   2. h\n"],
  ["soft breaks with spaces, tabs and carriage returns", "one  \ntwo\t\r\nthree\rfour\n\n*em\nphasis* **str\nong** [li\nnk](u)\n\n| a |\n| - |\n| b |\n"],
  ["HTML in every container", "<div>\nx\n</div>\n\n> <span>q</span>\n\n- <b>item</b>\n\n  <i>more</i>\n\ntext <em>inline</em>\n\n[^n]: <u>note</u>\n"],
  ["markers of emphasis and strong", "*a* _b_ **c** __d__ ***e*** _**f**_\n\n> *q*\n\n- __l__\n"],
  ["references with and without definitions", "[a] and [b][] and ![c][a] and [d][none]\n\n> [a]: https://a.example \"A\"\n\n- [B]: <https://b.example>\n"],
  ["only references", "[a] and [b][] and ![c][a]\n\nnext\n"],
  ["a document ending without a line break", "a\nb\n\n1. c\n2. d"],
];

// Pieces of Markdown that meet at their edges in odd ways once shuffled and joined.
const PIECES = [
  "# Head", "*em*", "**strong**", "_u_", "__s__", "[a](b)", "[r]", "[r]: http://x", "![i][r]", "- item", "1. one", "3) two",
  "> quote", "> [!NOTE]", "```", "    indented", "| a |", "| - |", "<div>", "<br>", "<!-- c -->", "$$", "x $y$ z", ":::",
  "[^1]", "[^1]: note", "&copy;", "~~gone~~", "==hi==", "\t", "  ", "\\", "\n", "\r\n", "\r", "text",
];

const markdown = fc
  .array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 4 })), { maxLength: 20 })
  .chain((parts) => fc.array(fc.constantFrom("", " ", "\n", "\n\n", "\n  "), { minLength: parts.length, maxLength: parts.length }).map((seps) =>
    parts.map((p, i) => p + seps[i]).join("")));

async function editorReader() {
  const editor = await buildEditor({ root: document.createElement("div") });
  const remark = editor.action((ctx) => ctx.get(remarkCtx));
  return (tree: Root, text: string) => remark.runSync(tree as never, text) as unknown as Root;
}

describe("the reader's transforms in one walk", () => {
  it("give the editor's reader's tree on every README and every case, read whole and in pieces, and leave the tree as read", async () => {
    const ctx = await testContext();
    const editorTransforms = await editorReader();
    const texts = [...readmes(), ...CASES];
    expect(texts.length).toBeGreaterThan(CASES.length);
    for (const [name, text] of texts) {
      const whole = editorTransforms(ctx.parse(text), text);
      expect(transformTree(parseInPieces(text, ctx.parse, 1), text), name).toEqual(whole);
      const carried = editorTransforms(parseCarrying(text, ctx.parse), text);
      const read = parseCarrying(text, ctx.parse);
      expect(ctx.transform(read, text), name).toEqual(carried);
      expect(read, `${name}: the tree as read`).toEqual(parseCarrying(text, ctx.parse));
    }
  });

  it("give the editor's reader's tree on mutated Markdown", async () => {
    const ctx = await testContext();
    const editorTransforms = await editorReader();
    const outcome = (run: () => Root) => {
      try {
        return { tree: run() };
      } catch (error) {
        return { error: String(error) };
      }
    };
    fc.assert(
      fc.property(markdown, (text) => {
        const ours = outcome(() => ctx.transform(parseCarrying(text, ctx.parse), text));
        expect(ours).toEqual(outcome(() => editorTransforms(parseCarrying(text, ctx.parse), text)));
      }),
      fuzzOptions(300, 71),
    );
  }, 120_000);
});
