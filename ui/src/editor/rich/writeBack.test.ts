import { describe, expect, it, vi } from "vitest";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { treeWriter } from "./pieceWriter";
import { LONG_LINE_LIMIT } from "../longLines";
import { MarkdownProjection, RICH_LIMIT, SourceRequired } from "./projection";
import { openingPieces, parseCarrying } from "./raw";
import { pieceAnswers } from "./pieceAnswers";
import { ReadingPool, type PieceMessage } from "./readingPool";
import { withBlankParagraphs } from "./schema";
import { readmes } from "./readmes";
import { testContext } from "./testContext";
import { writeBack, writingCuts } from "./writeBack";


/** The kinds of message the workers of `pool` were sent, counted. */
const sent = new Map<string, number>();

/** A worker as the page has it, reading, writing and opening: answers come later, out of order, as structured clones. */
class ThreadLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  private readonly answer = pieceAnswers();
  constructor(private readonly fails = false) {}
  postMessage(message: PieceMessage) {
    const data = structuredClone(message);
    const kind = "open" in data ? "open" : "json" in data ? "write" : "read";
    sent.set(kind, (sent.get(kind) ?? 0) + 1);
    setTimeout(() => {
      if (this.fails) return this.onerror?.({ message: "no module here", preventDefault() {} } as ErrorEvent);
      this.onmessage?.({ data: structuredClone(this.answer(data)) } as MessageEvent);
    }, data.id % 3);
  }
  terminate() {}
}

const pool = (fails = false) => new ReadingPool(() => new ThreadLike(fails) as unknown as Worker, 4);

// Blocks that meet at a cut, each after and before a paragraph: the writer's choices that look at a neighbour.
const JOINS: [string, string][] = [
  ["lists of both kinds, tight and loose", "- a\n- b\n\n1. one\n2. two\n\n* c\n\n  * d\n\n- [ ] task\n- [x] done\n"],
  ["two lists in a row", "- a\n- b\n\n\n* c\n* d\n"],
  ["quotes and alerts", "> q\n> r\n\n> [!NOTE]\n> Read this\n\n> > deep\n"],
  ["code fences and indented code", "```js title here\nlet a;\n\nlet b;\n```\n\n~~~\ntilde\n~~~\n\n    indented\n\n```\n```\n"],
  ["tables", "| a | b |\n|:-|-:|\n| 1 | 2 |\n\n| x |\n| - |\n| `p\\|q` |\n"],
  ["footnotes", "note[^1] and more[^long]\n\n[^1]: the note\n\n[^long]: a long note\n\n    with a second paragraph\n"],
  ["HTML blocks and inline HTML", "<div>\n<p>block</p>\n</div>\n\n<!-- a comment -->\n\ntext <b>bold</b> <br>\n\n<br />\n"],
  ["headings and rules", "# ATX #\n\nSetext\n======\n\n***\n\n- - -\n\n___\n"],
  ["formulas, containers and front matter lookalikes", "$$\nx^2\n$$\n\n::: note\ninside\n:::\n\n---\ntitle: no\n---\n"],
  ["escapes and entities", "\\# no &amp; &copy; a\\_b *em* __strong__ ~~gone~~ ==mark== $x$\n"],
  ["breaks and blank paragraphs", "line  \nbreak\\\nend\n\n<br>\n\n<br/>\n"],
];

/** `blocks` with a paragraph before and after each, as one document. */
const between = (blocks: string) => `Before the block.\n\n${blocks}\n\nAfter the block.\n`;

describe("writing back on the workers", () => {
  it("writes every tree as the editor's writer does, on the READMEs and the joins", async () => {
    const ctx = await testContext();
    const write = treeWriter();
    const texts = [...readmes(), ...JOINS];
    expect(texts.length).toBeGreaterThan(JOINS.length + 50);
    for (const [name, text] of texts) {
      const doc = ctx.toDoc(ctx.transform(parseCarrying(text, ctx.parse), text));
      if (!doc) continue;
      const tree = ctx.toTree(withBlankParagraphs(doc));
      expect(write(structuredClone(tree)), name).toBe(ctx.stringify(tree));
    }
  });

  it("joins the pieces written apart into the text of the whole, cut at every paragraph and at longer pieces", async () => {
    const ctx = await testContext();
    const shared = pool();
    const texts: [string, string][] = [...readmes(), ...JOINS.map(([name, text]): [string, string] => [name, between(text)]), ["all joins", JOINS.map(([, t]) => between(t)).join("\n")]];
    let cuts = 0;
    for (const [name, text] of texts) {
      const doc = ctx.toDoc(ctx.transform(parseCarrying(text, ctx.parse), text));
      if (!doc) continue;
      const whole = ctx.stringify(ctx.toTree(withBlankParagraphs(doc)));
      for (const length of [1, 400]) {
        cuts += writingCuts(doc, length).length - 1;
        expect(await writeBack(doc, ctx, shared, length), `${name}, pieces of ${length}`).toBe(whole);
      }
    }
    expect(cuts).toBeGreaterThan(1000);
    expect(shared.usable).toBe(true);
  });

  it("opens a long document as the page's own reading does, or refuses it at the same place", async () => {
    const ctx = await testContext();
    const filler = Array.from({ length: 300 }, (_, i) => `Paragraph ${i} of the filler, long enough to make pieces of it.`).join("\n\n");
    // Refused before writing (the first two), and as the text written back reads otherwise (the last two).
    const refused = ["| a |\n| - |\n| 1 | 2 | 3 |\n", "- a\n  > [x]: y\n", "*a **b* c**\n", "Text\n\n> *a **b* c**\n"];
    const place = (block: string) => [`${filler}\n\n${block}`, `${filler}\n\n${block}\n${filler}\n`];
    const texts = [...JOINS.map(([, t]) => t), ...refused].flatMap(place);
    const outcome = (make: () => MarkdownProjection) => {
      try {
        return { doc: make().doc.toJSON() };
      } catch (error) {
        expect(error).toBeInstanceOf(SourceRequired);
        return { key: (error as SourceRequired).key, at: (error as SourceRequired).at };
      }
    };
    const shared = pool();
    expect(writingCuts(new MarkdownProjection(filler, ctx).doc).length).toBeGreaterThan(1);
    let refusals = 0;
    for (const text of texts) {
      const own = outcome(() => new MarkdownProjection(text, ctx));
      let opened: MarkdownProjection | undefined;
      let failure: unknown;
      await MarkdownProjection.open(text, ctx, ctx.parse, shared).then((p) => (opened = p), (e) => (failure = e));
      expect(outcome(() => {
        if (failure) throw failure;
        return opened!;
      }), text.slice(filler.length, filler.length + 40)).toEqual(own);
      if ("key" in own) refusals++;
    }
    expect(refusals).toBe(refused.length * 2);
  });

  it("writes on the page when a worker fails, with the same result", async () => {
    const ctx = await testContext();
    const text = JOINS.map(([, t]) => between(t)).join("\n").repeat(20);
    const broken = pool(true);
    const doc = new MarkdownProjection(text, ctx).doc;
    const whole = ctx.stringify(ctx.toTree(withBlankParagraphs(doc)));
    expect(await writeBack(doc, ctx, broken)).toBe(whole);
    expect(broken.usable).toBe(false);
    expect((await MarkdownProjection.open(text, ctx, ctx.parse, broken)).doc.eq(doc)).toBe(true);
  });
});

/** What opening a document gives: its document and blocks' spans, or its refusal's notice and place. */
function outcome(make: () => MarkdownProjection): object {
  try {
    const made = make();
    return { doc: made.doc, spans: made.blocks.map((b) => [b.from, b.to]) };
  } catch (error) {
    expect(error).toBeInstanceOf(SourceRequired);
    return { key: (error as SourceRequired).key, at: (error as SourceRequired).at };
  }
}

async function openedOn(shared: ReadingPool, text: string, length: number): Promise<object> {
  let made: MarkdownProjection | undefined;
  let failure: unknown;
  await MarkdownProjection.openOnWorkers(text, (await testContext()), shared, length)().then((p) => (made = p), (e) => (failure = e));
  return outcome(() => {
    if (failure) throw failure;
    return made!;
  });
}

describe("opening each piece whole on the workers", () => {
  const filler = Array.from({ length: 300 }, (_, i) => `Paragraph ${i} of the filler, long enough to make pieces of it.`).join("\n\n");
  // Refused as read (the first two), and as the text written back reads otherwise (the last two).
  const refused = ["| a |\n| - |\n| 1 | 2 | 3 |\n", "Look at [[wiki]] here\n", "*a **b* c**\n", "Text\n\n> *a **b* c**\n"];

  it("gives the very document, blocks and refusals of the page's reading, on the READMEs, the joins and refusals among long text", async () => {
    const ctx = await testContext();
    const shared = pool();
    // Each case in pieces of `length`: the joins cut at every line that may open a paragraph, longer texts every few paragraphs.
    const place = (name: string, block: string): [string, string, number][] => [
      [name, between(block), 1], [name, `${filler}\n\n${block}`, 2000], [name, `${filler}\n\n${block}\n${filler}\n`, 2000],
    ];
    const cases: [string, string, number][] = [
      ...readmes().map(([name, text]): [string, string, number] => [name, text, 200]),
      ...[...JOINS, ...refused.map((r): [string, string] => [r, r])].flatMap(([name, text]) => place(name, text)),
      ["all joins", JOINS.map(([, t]) => between(t)).join("\n"), 1],
    ];
    let onWorkers = 0;
    let refusals = 0;
    for (const [name, text, length] of cases) {
      const own = outcome(() => new MarkdownProjection(text, ctx));
      sent.clear();
      const opened = await openedOn(shared, text, length);
      if ("doc" in own && "doc" in opened) expect((opened.doc as ProseNode).eq(own.doc as ProseNode), `${name}, pieces of ${length}`).toBe(true);
      expect(opened, `${name}, pieces of ${length}`).toEqual(own);
      if (sent.get("open") && !sent.get("read")) onWorkers++;
      if ("key" in own) refusals++;
    }
    expect(refusals).toBeGreaterThanOrEqual(refused.length * 2);
    expect(onWorkers).toBeGreaterThan(200);
    expect(shared.usable).toBe(true);
  });

  it("cuts only where a line may open a paragraph, and not where syntax is carried across blocks", () => {
    const text = `${filler}\n\n# Heading\n\n- item\n\n\`\`\`\ncode\n\`\`\`\n\n${filler}\n`;
    const pieces = openingPieces(text, 1)!;
    expect(pieces.join("")).toBe(text);
    expect(pieces.slice(1).every((p) => /^Paragraph \d/.test(p))).toBe(true);
    for (const carried of ["---\ntitle: a\n---\n\n", "$$\nx\n$$\n\n", "::: note\ninside\n:::\n\n", "\\[\nx\n\\]\n\n"]) expect(openingPieces(carried + text, 1)).toBeNull();
  });

  it("leaves a text past the limits of size or line length to the page, which refuses it at the same line", async () => {
    const ctx = await testContext();
    const shared = pool();
    const long = (n: number) => "x".repeat(n);
    // Each with whether its pieces go to the workers.
    const cases: [string, string, boolean][] = [
      ["a line at the limit", `${filler}\n\n${long(LONG_LINE_LIMIT)}\n\n${filler}\n`, true],
      ["a line past it", `${filler}\n\n${long(LONG_LINE_LIMIT + 1)}\n\n${filler}\n`, false],
      ["a line at it before a carriage return", `${filler}\r\n\r\n${long(LONG_LINE_LIMIT)}\r\n\r\n${filler}\r\n`, false],
      ["a last line past it, unended", `${filler}\n\n${long(LONG_LINE_LIMIT + 1)}`, false],
      ["a text past the size limit", `${filler}\n\n${`${long(1000)}\n\n`.repeat(RICH_LIMIT / 1000)}`, false],
    ];
    for (const [name, text, onWorkers] of cases) {
      sent.clear();
      expect(await openedOn(shared, text, 2000), name).toEqual(outcome(() => new MarkdownProjection(text, ctx)));
      expect(Boolean(sent.get("open")), name).toBe(onWorkers);
    }
  });

  it("opens a text with labels defined anywhere and blocks its writer writes otherwise on the workers, the page's very document", async () => {
    const ctx = await testContext();
    const shared = pool();
    const labelled = Array.from({ length: 40 }, (_, i) =>
      `Section ${i}\n----------\n\nSee [the guide][g${i % 7}] and [notes]${i % 5 === 0 ? "[^n]" : ""}.\n\n* one\n* two &amp; three\n`).join("\n");
    const definitions = Array.from({ length: 7 }, (_, i) => `[g${i}]: https://example.com/${i} "Guide ${i}"`).join("\n");
    const cases: [string, string][] = [
      ["definitions at the end", `${labelled}\n${definitions}\n[notes]: ./notes.md\n\n[^n]: The note.\n`],
      ["definitions first", `[notes]: ./notes.md\n\n${definitions}\n\n[^n]: The note.\n\n${labelled}`],
    ];
    for (const [name, text] of cases) {
      const own = outcome(() => new MarkdownProjection(text, ctx));
      expect("doc" in own, name).toBe(true);
      sent.clear();
      expect(await openedOn(shared, text, 1000), name).toEqual(own);
      expect([sent.get("open"), sent.get("read"), sent.get("write")], name).toEqual([openingPieces(text, 1000)!.length, undefined, undefined]);
    }
  });

  it("refuses a text past the block limit from the blocks up to the limit, at the page's line", async () => {
    const ctx = await testContext();
    const shared = pool();
    const paragraphs = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `Paragraph ${from + i}, *one* of many.`).join("\n\n");
    // Headings over paragraphs count low in the quick count; a list of loose items is one block.
    const cases: [string, string][] = [
      ["paragraphs", `${paragraphs(2500)}\n`],
      ["headings over paragraphs", `${Array.from({ length: 1500 }, (_, i) => `## Part ${i}\n${paragraphs(1, i)}`).join("\n\n")}\n\n${paragraphs(1200)}\n`],
      ["a long list, then paragraphs", `${Array.from({ length: 3000 }, (_, i) => `- item ${i}`).join("\n\n")}\n\n${paragraphs(4000)}\n`],
    ];
    for (const [name, text] of cases) {
      const own = outcome(() => new MarkdownProjection(text, ctx));
      expect(own, name).toMatchObject({ key: "ui.sourceBlocks" });
      const read: string[] = [];
      const counting = new ReadingPool(() => {
        const worker = new ThreadLike() as unknown as Worker;
        const post = worker.postMessage.bind(worker);
        worker.postMessage = (message: PieceMessage) => {
          if ("text" in message) read.push(message.text);
          post(message);
        };
        return worker;
      }, 4);
      expect(await openedOn(counting, text, 16384), name).toEqual(own);
      // Read no further than a piece past the block the limit refuses.
      expect(read.join("").length, name).toBeLessThan(text.length * 0.9);
    }
    expect(shared.usable).toBe(true);
  });

  it("opens on the page when a worker fails, with one warning and the same result", async () => {
    const ctx = await testContext();
    const text = `${filler}\n\n${filler}\n`;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    try {
      const broken = pool(true);
      const opened = await openedOn(broken, text, 400);
      expect(opened).toEqual(outcome(() => new MarkdownProjection(text, ctx)));
      expect(broken.usable).toBe(false);
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      warn.mockRestore();
    }
  });
});
