import fc from "fast-check";
import type { Paragraph, PhrasingContent, Root, RootContent } from "mdast";
import { beforeAll, describe, expect, it } from "vitest";
import type { MarkdownContext } from "./context";
import { commonParagraph, generalWriter, treeWriter } from "./pieceWriter";
import { parseCarrying } from "./raw";
import { withBlankParagraphs } from "./schema";
import { testContext } from "./testContext";
import { fuzzOptions } from "../../../test/fuzz";

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});

const MARKERS = { emphasis: "*", strong: "*" };
const text = (value: string): PhrasingContent => ({ type: "text", value });
const paragraph = (...children: PhrasingContent[]): Paragraph => ({ type: "paragraph", children });
const emphasis = (value: string, marker?: string) => ({ type: "emphasis", children: [text(value)], ...(marker ? { marker } : {}) }) as PhrasingContent;
const strong = (value: string) => ({ type: "strong", children: [text(value)] }) as PhrasingContent;
const code = (value: string): PhrasingContent => ({ type: "inlineCode", value });
const link = (value: string, url: string, title: string | null = null): PhrasingContent => ({ type: "link", url, title, children: [text(value)] });

/** The writer's own text for a paragraph alone. */
const general = (p: Paragraph) => generalWriter()({ type: "root", children: [p] }).replace(/\n$/, "");

describe("common paragraphs", () => {
  const CASES: [string, Paragraph, string | null][] = [
    ["hard-wrapped words", paragraph(text("writing view keeps\nbytes exact, where; the writer?")), "writing view keeps\nbytes exact, where; the writer?"],
    ["marks, code and a link", paragraph(text("a "), emphasis("view"), text(" and "), strong("exact"), text(" "), code("x = 1"), text(" "), link("link", "a/b.md")), "a *view* and **exact** `x = 1` [link](a/b.md)"],
    ["the mark's own marker", paragraph(emphasis("u", "_"), text(" end")), "_u_ end"],
    ["CJK text", paragraph(text("日本語の"), strong("強調"), text("です。")), "日本語の**強調**です。"],
    ["a sentence's full stop", paragraph(text("It ends.\nThen more.")), "It ends.\nThen more."],
    ["a list number", paragraph(text("1986. A year")), null],
    ["a web address", paragraph(text("see www.example")), null],
    ["a web address in capitals", paragraph(text("see WWW.example")), null],
    ["a leading space", paragraph(text(" lead")), null],
    ["a trailing space", paragraph(text("trail ")), null],
    ["a space before a line end", paragraph(text("a \nb")), null],
    ["a blank line", paragraph(text("a\n\nb")), null],
    ["a tab", paragraph(text("a\tb")), null],
    ["a character the writer escapes", paragraph(text("a * b")), null],
    ["a line end inside a mark", paragraph(emphasis("a\nb")), null],
    ["code with a backtick", paragraph(code("a`b")), null],
    ["code with a space at an end", paragraph(code(" a")), null],
    ["a link with a title", paragraph(link("a", "b", "t")), null],
    ["a link with a scheme", paragraph(link("a", "https://x")), null],
    ["a link whose text is its destination", paragraph(link("a.md", "a.md")), "[a.md](a.md)"],
    ["a mark ending in a full stop before a letter", paragraph(emphasis("x."), text("y")), null],
    ["an underscore mark inside a word", paragraph(text("a"), emphasis("b", "_"), text("c")), null],
    ["two marks side by side", paragraph(emphasis("a"), strong("b")), null],
  ];
  it.each(CASES)("%s", (_name, p, expected) => {
    expect(commonParagraph(p, MARKERS)).toBe(expected);
    if (expected !== null) expect(expected).toBe(general(p));
  });
});

// Characters the writer escapes or encodes, line ends, spaces, tabs and CJK, for text that meets them at every edge.
const CHARS = ["a", "w", "W", "1", " ", " ", "\n", "\t", ".", ",", ";", "?", "*", "_", "`", "#", "-", "+", ">", "<", "[", "]", "(", ")", "!", "&", ":", "|", "~", "=", "$", "\\", "@", "/", "語", "。", "\u00a0", "\r"];
const value = fc.array(fc.constantFrom(...CHARS), { minLength: 1, maxLength: 8 }).map((cs) => cs.join(""));
const word = fc.oneof(value, fc.constantFrom("words", "view", "exact", "日本語"));
const phrasing: fc.Arbitrary<PhrasingContent> = fc.oneof(
  word.map(text), word.map(text), word.map((v) => emphasis(v)), word.map((v) => emphasis(v, "_")), word.map(strong), word.map(code),
  fc.tuple(word, fc.constantFrom("a.md", "b/c.md", "x_y-z", "http://x", "a b", "")).map(([v, url]) => link(v, url)),
);
const block: fc.Arbitrary<RootContent> = fc.oneof(
  fc.array(phrasing, { minLength: 1, maxLength: 6 }).map((children) => paragraph(...children)),
  fc.array(phrasing, { minLength: 1, maxLength: 6 }).map((children) => paragraph(...children)),
  fc.tuple(fc.integer({ min: 1, max: 3 }), word).map(([depth, v]) => ({ type: "heading", depth, children: [text(v)] }) as RootContent),
  word.map((v) => ({ type: "code", lang: "js", meta: null, value: v }) as RootContent),
  fc.tuple(fc.boolean(), fc.array(fc.array(phrasing, { minLength: 1, maxLength: 3 }), { minLength: 1, maxLength: 3 })).map(([ordered, items]) => ({
    type: "list", ordered, spread: false,
    children: items.map((children) => ({ type: "listItem", spread: false, children: [paragraph(...children)] })),
  }) as RootContent),
);

describe("the writer with common paragraphs written apart", () => {
  it("writes generated trees as the writer does", () => {
    const fast = treeWriter();
    const slow = generalWriter();
    fc.assert(
      fc.property(fc.array(block, { minLength: 1, maxLength: 8 }), (children) => {
        const tree: Root = { type: "root", children };
        expect(fast(structuredClone(tree))).toBe(slow(structuredClone(tree)));
      }),
      fuzzOptions(600, 61),
    );
  });

  const PIECES = [
    "plain words", "*em*", "_em_", "**strong**", "`code`", "[a](b.md)", "[a](b \"t\")", "www.x.org", "1986.", "a.b", "日本語**強調**です。",
    "- item", "1. one", "# Head", "```js\nx\n```", "> quote", "| a | b |\n| - | - |\n| 1 | 2 |", "\t", "  ", "\\", "&amp;", "\uE000",
  ];
  const markdown = fc
    .array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 5 })), { minLength: 1, maxLength: 16 })
    .chain((parts) => fc.array(fc.constantFrom("", " ", "\n", "\n\n", " \n"), { minLength: parts.length, maxLength: parts.length }).map((seps) =>
      parts.map((p, i) => p + seps[i]).join("")));

  it("writes the trees of generated Markdown as the editor's writer does", () => {
    const fast = treeWriter();
    fc.assert(
      fc.property(markdown, (source) => {
        const doc = ctx.toDoc(ctx.transform(parseCarrying(source, ctx.parse), source));
        if (!doc) return;
        const tree = ctx.toTree(withBlankParagraphs(doc));
        expect(fast(structuredClone(tree))).toBe(ctx.stringify(tree));
      }),
      fuzzOptions(400, 62),
    );
  });
});
