import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import { unified } from "unified";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { remarkCtx } from "@milkdown/kit/core";
import type { Root } from "mdast";
import { buildEditor } from "./context";
import { pieceReader } from "./pieceReader";
import { fuzzOptions } from "../../../test/fuzz";

/** The reader as GFM gives it, every pass run on every tree. */
const plain = unified().use(remarkParse).use(remarkCjkFriendly).use(remarkGfm).use(remarkCjkFriendlyStrikethrough);

const CASES: [string, string][] = [
  ["no link at all", "# Title\n\nA *plain* paragraph with `code` and [a link](a.md).\n\n- one\n- two\n"],
  ["a URL", "See https://example.com/path?q=1 for more.\n"],
  ["a plain http URL in emphasis", "*go to http://example.org.*\n"],
  ["www", "Visit www.example.com today, or WWW.EXAMPLE.ORG.\n"],
  ["www without a dot", "The www is wide.\n"],
  ["an address", "Write to someone@example.com or mailto:a@b.co and xmpp:me@host.org/res.\n"],
  ["an at sign that is no address", "Meet @ noon, user@ or @host.\n"],
  ["a character reference for the at sign", "name&#64;example.com and name&commat;example.com\n"],
  ["a URL inside a link", "[https://example.com](https://example.com) and <https://example.com>\n"],
  ["a URL in code and HTML", "`https://example.com` <span>www.example.com</span>\n"],
  ["a URL in a table and a list", "| a | b |\n|---|---|\n| www.x.org | c@d.io |\n\n- https://e.f\n"],
  ["a URL under escapes", "http\\://example.com and www\\.example.com\n"],
  ["prose with no link", "Plain words, hard-wrapped\nover lines_with_underscores and 1.5 numbers; a-b+c.\n"],
  ["an at sign as a character reference only", "mail&#64;www&#46;example&#46;com and x&commat;y.z\n"],
];

// Text with and without what starts a literal link, among the syntax it meets at its edges.
const PIECES = [
  "words", "w", "ww", "www", "www.", "WWW.x", "h", "http", "http:", "https://", "://", "@", "a@b", "mailto:", ".", "_", "-", "+", "x.y",
  "*em*", "**strong**", "~~gone~~", "`code`", "[a](b)", "<a@b.c>", "<https://x>", "| a |", "|-|", "[^1]", "[ ]", "- [x] done", "> q",
  "日本語", "&amp;", "&#64;", "\\", "\t", " ", "\n", "\n\n",
];
const markdown = fc.array(fc.oneof(fc.constantFrom(...PIECES), fc.string({ maxLength: 4 })), { maxLength: 20 }).map((parts) => parts.join(""));

describe("pieceReader", () => {
  it.each(CASES)("reads %s as the GFM reader does", (_, text) => {
    expect(pieceReader()(text)).toEqual(plain.parse(text));
  });

  it("reads generated text as the GFM reader does, with and without literal links", () => {
    const read = pieceReader();
    fc.assert(fc.property(markdown, (text) => void expect(read(text)).toEqual(plain.parse(text))), fuzzOptions(1500, 48));
  });

  it("reads as the editor's own Markdown library does", async () => {
    const editor = await buildEditor({ root: document.createElement("div") });
    const remark = editor.action((ctx) => ctx.get(remarkCtx));
    for (const [, text] of CASES) expect(pieceReader()(text)).toEqual(remark.parse(text) as Root);
  });
});
