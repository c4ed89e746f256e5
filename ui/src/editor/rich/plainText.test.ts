import { describe, expect, it } from "vitest";
import { withBlankParagraphs } from "./schema";
import { withMatchingPatterns } from "./plainText";
import { readmes } from "./readmes";
import { testContext } from "./testContext";


// Texts where the writer escapes something, or almost does, in the places text stands.
const CASES: [string, string][] = [
  ["spaces at a line break", "a  \nb\n\nc\\\nd\n\n  lead\n\ntrail\u00A0\n"],
  ["line-start markers", "\\# no\n\n\\- no\n\n1\\. no\n\n\\> no\n\n\\+ no\n\n\\=\\=\\=\n\ntext\n\\---\n"],
  ["emphasis and underscores", "snake_case_name and \\*star\\* and *em* and __strong__ and a\\_b\n"],
  ["autolink literals", "mail a@b.c, www.example.com, http://x.y and https\\://z\n"],
  ["brackets, code and entities", "\\[not a link] `code` &amp; \\&copy; <b> \\<x> 2 \\< 3\n"],
  ["headings, tables and links", "# Head *x*\n\n| a | b\\|c |\n| - | - |\n| `p` | q |\n\n[label *x*](u \"t\") ![alt](i.png)\n"],
  ["code info and dollars", "```js title here\ncode\n```\n\ncost \\$5 and $x$ and \\$\\$\n"],
  ["CJK and other scripts", "**漢字**です。~~削除~~した — ünïcødé “quotes” 😀\n"],
  ["footnotes and a lone backslash", "note[^1] and c:\\path\\\n\n[^1]: the note\n"],
];

describe("the writer's escaping with the patterns that can match", () => {
  it("escapes every text of the READMEs and the cases as the whole list does", async () => {
    const ctx = await testContext();
    const handlers = ctx.options.handlers as Record<string, unknown>;
    const text = handlers.text as (...args: unknown[]) => string;
    type State = { safe(value: string, config: object): string; unsafe: { character: string }[]; indexStack: number[] };
    let escaped = 0;
    const wrong: string[] = [];
    // Each text the writer meets is escaped both ways, in its place, before it is written.
    handlers.text = (node: { value: string }, parent: { children: unknown[] }, state: State, info: { before?: string; after?: string }) => {
      const index = state.indexStack[state.indexStack.length - 1]!;
      const config = { ...info, encode: [], afterNode: parent.children[index + 1], beforeNode: parent.children[index - 1] };
      const whole = state.safe(node.value, config);
      const patterns = state.unsafe;
      const quick = withMatchingPatterns(state, (info.before ?? "") + node.value + (info.after ?? ""), () => state.safe(node.value, config));
      if (state.unsafe !== patterns) wrong.push("the pattern list was not put back");
      if (quick !== whole) wrong.push(`${JSON.stringify(node.value)}: ${JSON.stringify(quick)}, not ${JSON.stringify(whole)}`);
      if (whole !== node.value) escaped++;
      return text(node, parent, state, info);
    };
    try {
      const texts = [...readmes(), ...CASES];
      expect(texts.length).toBeGreaterThan(CASES.length + 50);
      for (const [, markdown] of texts) {
        const doc = ctx.toDoc(ctx.transform(ctx.parse(markdown), markdown));
        if (doc) ctx.stringify(ctx.toTree(withBlankParagraphs(doc)));
      }
    } finally {
      handlers.text = text;
    }
    expect(wrong).toEqual([]);
    expect(escaped).toBeGreaterThan(20);
  });

});
