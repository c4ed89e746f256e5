import { beforeAll, expect, it } from "vitest";
import fc from "fast-check";
import type { MarkdownContext } from "./context";
import { MarkdownProjection, SourceRequired } from "./projection";
import { testContext } from "./testContext";
import { fuzzOptions } from "../../../test/fuzz";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

// Pieces of Markdown that meet at their edges in odd ways once shuffled and cut.
const PIECES = [
  "# Head", "Title\n===", "para text", "*em*", "**strong**", "_u_", "`code`", "[a](b)", "[r]", "[r]: http://x", "![i](p.png)",
  "- item", "* item", "1. one", "2) two", "> quote", "> [!NOTE]", "```js meta", "```", "~~~", "    indented", "---", "***",
  "| a | b |", "| - | - |", "| 1 |", "<div>", "</div>", "<br>", "<!-- c -->", "$$", "x $y$ z", "\\[", "\\]", ":::", "::: note",
  "[toc]", "[^1]", "[^1]: note", "&copy;", "&nbsp;", "a_b_c", "~~gone~~", "[[wiki]]", "https://example.com", "日本語**強調**です",
  "\t", "  ", "\\", "|", "\n", "\n\n", "+++", "title: x", "==hi==", "\\(x\\)", "\\$a$", "> [!tip]", "![[e.png]]", "[^a]: def",
];

const markdown = fc
  .array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 6 })), { maxLength: 24 })
  .chain((parts) => fc.array(fc.constantFrom("", " ", "\n", "\n\n"), { minLength: parts.length, maxLength: parts.length }).map((seps) =>
    parts.map((p, i) => p + seps[i]).join("")));

it("takes mutated Markdown or refuses it with SourceRequired, and gives back every byte it took", () => {
  fc.assert(
    fc.property(markdown, (text) => {
      let projection: MarkdownProjection;
      try {
        projection = new MarkdownProjection(text, ctx);
      } catch (error) {
        if (error instanceof SourceRequired) return;
        throw error;
      }
      expect(projection.prepare(projection.doc)).toBeNull();
      // A copy equal in every node is the same document: nothing to write.
      const copy = ctx.schema.nodeFromJSON(projection.doc.toJSON());
      const prepared = projection.prepare(copy);
      if (prepared) expect(text.slice(0, prepared.change.from) + prepared.change.insert + text.slice(prepared.change.to)).toBe(text);
    }),
    fuzzOptions(400, 18),
  );
}, 120_000);
