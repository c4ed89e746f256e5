import { describe, expect, it } from "vitest";
import { parseInPieces, pieceStarts } from "./pieces";
import { testContext } from "./testContext";

// Each document is read whole and in the smallest pieces; the trees must be the same, positions and all.
const DOCUMENTS: [string, string][] = [
  ["paragraphs and headings", "# One\n\nfirst *para*\nwrapped\n\nsecond `code`\n\nSetext\n===\n\n---\n\nlast\n"],
  ["a loose list goes on after blank lines", "- one\n\n- two\n\n  more of two\n\n1. three\n\n2) four\n\nafter\n"],
  ["nested list with a blank line", "- a\n\n  - b\n\n    c\n\nend\n"],
  ["fenced code holding margin lines", "```js\nlet a;\n\nlet b;\n\n# not a heading\n```\n\nafter\n"],
  ["tilde fence closed only by tildes", "~~~~\nx\n\n```\n\ny\n~~~\n\nz\n~~~~\n\nafter\n"],
  ["backticks in the info make no fence", "```a`b\n\nplain\n\n```\ncode\n\nstill code\n```\n\nend\n"],
  ["quotes, indented code and tables", "> a\n> b\n\n> c\n\n    code\n\n    more\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nend\n"],
  ["line breaks with carriage returns", "a\r\nb\r\n\r\nc\r\n\r\n- d\r\n\r\ne\r\n"],
  ["carriage returns alone end lines too", "a\rb\r\r```\rx\r\r# y\r```\n\nc\n\nd\re\n"],
  ["no line break at the end", "a\n\nb\n\nc"],
  ["formulas holding margin lines", "$$\nx\n\ny\n$$\n\n$$a$$\n\nb\n\n$$\nnever closed\n\nz\n"],
  ["definitions are read whole", "[a]\n\ntext\n\n[a]: https://example.com\n"],
  ["definitions with escaped brackets are read whole", "[a\\]b]\n\ntext\n\n[a\\]b]: https://example.com\n"],
  ["footnotes are read whole", "x[^1]\n\ny\n\n[^1]: note\n"],
  ["HTML comments are read whole", "<!--\n\nx\n\n-->\n\ny\n"],
  ["a byte-order mark inside the text is kept", "a\n\n\uFEFFb\n\nc\n"],
  ["a line of other spaces is text", "a\n\n\u3000\nb\n\n\u00a0\nc\n"],
];

describe("reading in pieces", () => {
  it.each(DOCUMENTS)("%s", async (_, text) => {
    const ctx = await testContext();
    expect(parseInPieces(text, ctx.parse, 1)).toEqual(ctx.parse(text));
  });

  // Each text read in the smallest pieces, each with the text's labels defined after it, or whole where the labels it
  // may define are not the ones it does: the tree is the whole's either way.
  const LABELS: [string, string, boolean][] = [
    ["a reference before its definition", "see [a] and [b][a]\n\nmore\n\n[a]: https://example.com\n", true],
    ["labels told apart by case and blanks", "[Foo  Bar] and [foo bar][]\n\ntext\n\n[FOO BAR]: /x\n", true],
    ["a footnote and a link of one label", "x[^n] and [n]\n\ny\n\n[^n]: the note\n\n[n]: /n\n", true],
    ["definitions after a heading and one another", "[a] [b]\n\n## Links\n[a]: /a\n[b]: /b 'title'\n", true],
    ["a label defined in a list item", "[a]\n\n- item\n\n  [a]: /a\n\nafter\n", true],
    ["a definition's look inside a paragraph defines nothing", "[a]\n\ntext\n[a]: /a\n", true],
    ["nor inside fenced code", "[a]\n\n```\n[a]: /a\n```\n", true],
    ["nor inside a comment over blank lines", "[a]\n\n<!--\n\n[a]: /a\n\n-->\n\nb\n", false],
    ["a colon after a label without a destination", "[a]\n\n[a]:\n\nb\n", false],
    ["a definition inside a quote", "[a]\n\n> [a]: /a\n\nb\n", false],
  ];
  it.each(LABELS)("reads labels defined anywhere: %s", async (_, text, inPieces) => {
    const ctx = await testContext();
    const whole: string[] = [];
    const tree = parseInPieces(text, (part) => {
      if (part === text) whole.push(part);
      return ctx.parse(part);
    }, 1);
    expect(tree).toEqual(ctx.parse(text));
    expect(whole.length === 0).toBe(inPieces);
  });

  it("cuts past HTML blocks that run across blank lines once they end, and never inside one", () => {
    expect(pieceStarts("<!-- a note -->\n\nb\n", 1)).toEqual([0, 17]);
    expect(pieceStarts("<!--\n\nx\n\n-->\n\ny\n", 1)).toEqual([0, 14]);
    expect(pieceStarts("<PRE>\n\nx\n\n</pre> after\n\ny\n\n<?php\n\n?>\n\nz\n", 1)).toEqual([0, 24, 27, 38]);
    expect(pieceStarts("<!DOCTYPE\n\nhtml>\n\n<![CDATA[\n\n]]>\n\nw\n", 1)).toEqual([0, 18, 34]);
  });

  it("cuts only where whole documents may be", () => {
    expect(pieceStarts("a\n\nb\n", 1)).toEqual([0, 3]);
    expect(pieceStarts("a\n\nb\n")).toEqual([0]);
    expect(pieceStarts("[x]: y\n\nb\n", 1)).toEqual([0]);
    expect(pieceStarts("- a\n\n- b\n\n c\n\nd\n", 1)).toEqual([0, 14]);
    expect(pieceStarts("a\n\nb\n\nc\n\nd\n", 1)).toEqual([0, 3, 6, 9]);
    expect(pieceStarts("a\n\nb\n\nc\n\nd\n", 1, 2)).toEqual([0, 3, 6]);
  });
  // Each text cut in the smallest pieces: at every cut, after the first, and where the line after the cut is not "b".
  const CUTS: [string, string, number[], number[], number[]][] = [
    ["a fence led by three spaces holds margin lines", "a\n\n   ```\nx\n\ny\n   ```\n\nb\n", [0, 23], [0, 23], [0]],
    ["four spaces make no fence", "a\n\n    ```\n\nb\n\nc\n", [0, 12, 15], [0, 12], [0, 15]],
    ["only a fence as long closes it, spaces and tabs after", "````\n\n```\n\nx\n```` \t\n\nb\n", [0, 21], [0, 21], [0]],
    ["another kind of fence closes nothing", "~~~\n\n```\n\n~~~\n\nb\n", [0, 15], [0, 15], [0]],
    ["a dollar in a formula's info opens none", "$$ a $\n\nb\n\nc\n", [0, 8, 11], [0, 8], [0, 11]],
    ["a line led by a tab, a blank line of spaces and tabs", "a\n\n\tb\n \t\n\nc\n", [0, 10], [0, 10], [0, 10]],
    ["blank lines of spaces before carriage returns", "a\r\n \t\r\n\r\nb\r\n  \r\nc\r\n", [0, 9, 16], [0, 9], [0, 16]],
    ["a fence closed before a carriage return", "```\r\n\r\nx\r\n```\r\n\r\nb\r\n", [0, 17], [0, 17], [0]],
    ["an indented line, then a list item", "a\n\n b\n\n1) c\n\nd\n", [0, 13], [0, 13], [0, 13]],
    ["a fence that never closes", "a\n\n~~~\n\nb\n\nc\n", [0, 3], [0, 3], [0, 3]],
  ];
  it.each(CUTS)("cuts by the lines' first characters: %s", (_, text, every, first, notB) => {
    expect(pieceStarts(text, 1)).toEqual(every);
    expect(pieceStarts(text, 1, 1)).toEqual(first);
    expect(pieceStarts(text, 1, Infinity, (line) => line !== "b")).toEqual(notB);
  });
});
