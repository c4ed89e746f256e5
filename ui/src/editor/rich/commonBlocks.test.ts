import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { commonBlocks } from "./commonBlocks";
import { pieceReader } from "./pieceReader";
import { testContext } from "./testContext";
import { fuzzOptions } from "../../../test/fuzz";

/** The reader as GFM gives it, every pass run on every tree. */
const plain = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(remarkCjkFriendlyStrikethrough);

// Each is one part of a text as it is cut, and whether it is read here rather than by the library.
const BLOCKS: [string, string, boolean][] = [
  ["prose over lines", "Plain words, hard-wrapped\nover lines; 1.5 numbers (and a-b+c=d) #7 $3 > 2 / 4 % 'q' \"q\" ok? yes: no!\n", true],
  ["inline syntax", "A *view* keeps **exact** bytes, `a*b <c> &d`, [a link](../a_b-c.md#top).\n*Lead* and\n**lead** `lead` [lead](x) (*in*) \"*q*\" '**q**'\n", true],
  ["a heading", "## Section *one* and `two`\n\n", true],
  ["a fence", "```js\nconst a = 1;\n\n  <b> & *c* _d_ \\e\n```\n", true],
  ["an empty fence", "```\n```\n", true],
  ["a tight list", "- one *a*\n- two `b`\n- three [c](d)\n", true],
  ["a paragraph and its list", "Items:\n\n- one\n- two\n\n", true],
  ["a fence and its list", "```\nx\n```\n- one\n", true],
  ["text past ASCII", "日本語の文と Ünïcödé, 𝒳 and “quotes”\n", true],
  // Left to the library.
  ["an underscore", "snake_case words\n", false],
  ["emphasis by a CJK character", "日本*語*です\n", false],
  ["emphasis after a curly quote", "“*q*”\n", false],
  ["an opening mark before a space", "a * b * c\n", false],
  ["emphasis over a line end", "*a\nb*\n", false],
  ["three marks", "***a***\n", false],
  ["unequal marks", "**a* and *a**\n", false],
  ["a mark inside a word", "a*b*c\n", false],
  ["code in emphasis", "*a `b` c*\n", false],
  ["code with a space at its edge", "` a` and `b `\n", false],
  ["double backticks", "``a`b``\n", false],
  ["a reference", "[a] and [a][b]\n", false],
  ["a link with a title", "[a](b \"t\")\n", false],
  ["a link with spaces", "[ a ](b)\n", false],
  ["an image", "![a](b.png)\n", false],
  ["a literal link", "see www.example.com and a@b.co\n", false],
  ["a character reference", "a &amp; b\n", false],
  ["an escape", "a \\* b\n", false],
  ["a hard break", "a  \nb\n", false],
  ["a line with a leading space", "a\n b\n", false],
  ["a tab", "a\tb\n", false],
  ["a table", "a | b\n--|--\n", false],
  ["a setext heading", "Title\n===\n", false],
  ["an ordered list interrupting", "Year\n1986. was\n", false],
  ["a quote after text", "a\n> b\n", false],
  ["a heading's closing marks", "## Title ##\n", false],
  ["a heading with two spaces", "##  Title\n", false],
  ["a fence with a longer close", "```\nx\n````\n", false],
  ["a fence with meta", "```js title\nx\n```\n", false],
  ["a fence holding a fence", "```\n~~~\n```\n", false],
  ["a loose list", "- a\n\n- b\n", false],
  ["a list item with a nested list", "- - a\n", false],
  ["a task list", "- [ ] a\n", false],
  ["a byte-order mark", "\uFEFFa\n", false],
  ["a line of spaces after the block", "a\n  \n", false],
];

describe("commonBlocks", () => {
  it.each(BLOCKS)("%s is read here or left to the library, as the library reads it", (_, block, common) => {
    const text = `Before.\n\n${block}\nAfter.\n`;
    expect(commonBlocks(block, 0, block.length, 1) !== null).toBe(common);
    expect(pieceReader()(text)).toEqual(plain.parse(text));
  });

  it("are read by the editor as the library reads them", async () => {
    const ctx = await testContext();
    const text = BLOCKS.map(([, block]) => block).join("\n");
    expect(ctx.parse(text)).toEqual(plain.parse(text));
  });
});

// Blocks made of words with and without syntax, at and away from the lines' edges.
const WORDS = [
  "word", "Word", "ok,", "1.5", "x", "日本", "𝒳", "Ünï", "*em*", "**strong**", "`code`", "[link](a.md)", "(*in*)", '"*q*"',
  "*", "**", "***", "`", "``", "[", "]", "(", ")", "_", "__x__", "~", "~~x~~", "<", "<b>", "&amp;", "\\", "|", "!", "![i](j)", "@", "www.x", "http://x",
  "*em*,", "**st**.", "*a*!", "*a*?", "*a*:", "*a*;", "*a*'", "'*a*'", "*a*[x](y)", "*a*`c`", "`c`*a*", "[a](b)*c*", "a[b](c)", "`x`y", "*1*", "**2**3", "*a*!*b*",
  "*日本*", "“*q*”", "x*", "*x", "a*b*c", "**a*", "*a**", "` a `", "[a]", "[a](b c)", "[ a ](b)", "[a](b \"t\")", "\u00a0", "\u3000", "#", "##", "=", "-", "+", ">", "'", ":", "?", ".",
];
const LINE_STARTS = ["", "", "", "", "- ", "* ", "1. ", "2) ", "> ", " ", "    ", "# ", "## ", "####### ", "===", "---", "```", "```js", "~~~", "\t", "[x]: y"];
const line = fc.tuple(fc.constantFrom(...LINE_STARTS), fc.array(fc.constantFrom(...WORDS), { minLength: 0, maxLength: 8 }), fc.constantFrom("", "", "", " ", "  ", "\\", "#", "*"))
  .map(([start, words, end]) => start + words.join(" ") + end);
const block = fc.oneof(
  fc.array(line, { minLength: 1, maxLength: 4 }).map((lines) => lines.join("\n")),
  fc.array(fc.array(fc.constantFrom(...WORDS), { minLength: 1, maxLength: 5 }), { minLength: 1, maxLength: 4 }).map((items) => items.map((words) => `- ${words.join(" ")}`).join("\n")),
  fc.tuple(fc.constantFrom("```", "```js", "````", "~~~"), fc.array(line, { maxLength: 3 }), fc.constantFrom("```", "````", "~~~", "")).map(([open, lines, close]) => [open, ...lines, close].join("\n")),
);
const document = fc.array(fc.tuple(block, fc.constantFrom("\n\n", "\n\n", "\n\n\n", "\n", "\n \n")), { minLength: 1, maxLength: 8 }).map((parts) => parts.map(([b, gap]) => b + gap).join(""));

describe("a text read with its common blocks apart", () => {
  it("gives the library's tree for generated documents", () => {
    const read = pieceReader();
    fc.assert(fc.property(document, (text) => void expect(read(text)).toEqual(plain.parse(text))), fuzzOptions(1000, 30));
  });
});
