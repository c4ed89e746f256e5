import { describe, expect, it, vi } from "vitest";
import type { Root } from "mdast";
import { pieceReader } from "./pieceReader";
import { pieceTexts } from "./pieces";
import { MarkdownProjection } from "./projection";
import { parseCarrying, readingPieces } from "./raw";
import { IDLE_MS, ReadingPool, readAhead } from "./readingPool";
import { readmes } from "./readmes";
import { testContext } from "./testContext";


/**
 * A worker as the page has it: answers come later, out of order, and as
 * structured clones of what the worker read.
 */
class ThreadLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  terminated = false;
  private readonly read = pieceReader();
  constructor(private readonly fails = false) {}
  postMessage(data: { id: number; text: string }) {
    setTimeout(() => {
      if (this.terminated) return;
      if (this.fails) return this.onerror?.({ message: "no module here", preventDefault() {} } as ErrorEvent);
      this.onmessage?.({ data: structuredClone({ id: data.id, tree: this.read(data.text) }) } as MessageEvent);
    }, (data.text.length * 7) % 5);
  }
  terminate() {
    this.terminated = true;
  }
}

const pool = (size: number, fails = false) => new ReadingPool(() => new ThreadLike(fails) as unknown as Worker, size);

// Pieces meet at blank lines before margin lines; each case puts a block that must not be cut across such a place.
const EDGES: [string, string][] = [
  ["fenced code holding margin lines", "para\n\n```js\nlet a;\n\nlet b;\n\n# not a heading\n```\n\nafter\n\n"],
  ["a formula holding margin lines", "$$\nx\n\ny\n$$\n\nz\n\n"],
  ["a loose list over blank lines", "- one\n\n- two\n\n  more\n\n1. three\n\n2) four\n\nafter\n\n"],
  ["tables and quotes", "| a | b |\n| - | - |\n| 1 | 2 |\n\n> q\n\n> r\n\n"],
  ["front matter", "---\ntitle: x\n\nmore: y\n---\n\n# Head\n\n"],
  ["entities of every kind", "&amp; &copy &AElig; &NotEqualTilde; &ThickSpace; &#x1F600; &#65; &nosuch; &amp\n\n"],
  ["CJK emphasis and strikethrough", "**漢字**です。~~削除~~した\n\n"],
  ["carriage returns", "a\r\n\r\nb\r\n\r\n"],
  ["no line break at the end", "a\n\nb"],
];

describe("reading on other cores", () => {
  it("ends its workers once no task has come for a while, and starts them again for the next", async () => {
    vi.useFakeTimers();
    try {
      const started: ThreadLike[] = [];
      const shared = new ReadingPool(() => {
        const worker = new ThreadLike();
        started.push(worker);
        return worker as unknown as Worker;
      }, 2);
      const pieces = ["# a\n\n", "b *c*\n\n", "- d\n"];
      const first = shared.read(pieces);
      await vi.advanceTimersByTimeAsync(10);
      const trees = await first;
      expect(started.map((worker) => worker.terminated)).toEqual([false, false]);
      await vi.advanceTimersByTimeAsync(IDLE_MS);
      expect(started.map((worker) => worker.terminated)).toEqual([true, true]);
      const again = shared.read(pieces);
      await vi.advanceTimersByTimeAsync(10);
      expect(await again).toEqual(trees);
      expect([started.length, shared.usable]).toEqual([4, true]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("reads as the editor's reader does, on the real READMEs and every edge case", async () => {
    const ctx = await testContext();
    const read = pieceReader();
    const texts = [...readmes(), ...EDGES];
    expect(texts.length).toBeGreaterThan(EDGES.length + 50);
    for (const [name, text] of texts) expect(read(text), name).toStrictEqual(ctx.parse(text));
  });

  it("decodes character references as the table says, alone and in a long text", async () => {
    const ctx = await testContext();
    const text = EDGES.find(([name]) => name.startsWith("entities"))![1];
    const once = "& &copy Æ ≂̸ \u205F\u200A 😀 A &nosuch; &amp";
    const paragraphs = (tree: Root) => tree.children.map((p) => ("children" in p ? p.children.map((c) => ("value" in c ? c.value : "")).join("") : ""));
    expect(paragraphs(pieceReader()(text))).toEqual([once]);
    const long = text.repeat(400);
    const trees = await pool(3).read(pieceTexts(long, 512));
    expect(trees.flatMap(paragraphs)).toEqual(paragraphs(ctx.parse(long)));
  });

  it("joins the pool's trees into the tree and document read on one thread", async () => {
    const ctx = await testContext();
    const texts = [...readmes().filter(([, t]) => t.length > 2048), ["all edges, many times", EDGES.map(([, t]) => t).join("").repeat(60)] as [string, string]];
    const shared = pool(4);
    for (const [name, text] of texts) {
      const pieces = pieceTexts(text, 1024);
      const read = readAhead(pieces, await shared.read(pieces), ctx.parse);
      expect(parseCarrying(text, (t) => read(t)), name).toStrictEqual(parseCarrying(text, ctx.parse));
    }
    // A formula makes the reading read the text twice, the second time on the page.
    const long = EDGES.filter(([name]) => !name.includes("formula")).map(([, t]) => `${t}\n\n${"words ".repeat(60)}\n\n`).join("").repeat(40);
    const pieces = readingPieces(long);
    expect(pieces.length).toBeGreaterThan(4);
    const ahead = readAhead(pieces, await shared.read(pieces), (t) => {
      throw new Error(`read on the page: ${t.slice(0, 20)}`);
    });
    const projection = new MarkdownProjection(long, ctx, ahead);
    expect(projection.doc.eq(new MarkdownProjection(long, ctx).doc)).toBe(true);
  });

  it("gives up for good when a worker cannot start, so the page reads itself", async () => {
    const broken = pool(2, true);
    await expect(broken.read(["a\n\n", "b\n"])).rejects.toThrow("no module here");
    expect(broken.usable).toBe(false);
    const throwing = new ReadingPool(() => {
      throw new Error("workers are not allowed");
    }, 2);
    await expect(throwing.read(["a\n"])).rejects.toThrow("not allowed");
    expect(throwing.usable).toBe(false);
  });

  it("reads the same with its workers started ahead, and gives up when one fails to load before a read", async () => {
    const ctx = await testContext();
    const text = EDGES.map(([, t]) => t).join("").repeat(20);
    const pieces = pieceTexts(text, 1024);
    const made: ThreadLike[] = [];
    const warmed = new ReadingPool(() => {
      made.push(new ThreadLike());
      return made.at(-1) as unknown as Worker;
    }, 3);
    warmed.warm();
    expect(made).toHaveLength(3);
    const read = readAhead(pieces, await warmed.read(pieces), ctx.parse);
    expect(made).toHaveLength(3);
    expect(parseCarrying(text, (t) => read(t))).toStrictEqual(parseCarrying(text, ctx.parse));
    // A script that does not load says so before anything is asked of it.
    const dead: ThreadLike[] = [];
    const failing = new ReadingPool(() => {
      dead.push(new ThreadLike(true));
      return dead.at(-1) as unknown as Worker;
    }, 2);
    failing.warm();
    dead[0]!.onerror?.({ message: "no module here", preventDefault() {} } as ErrorEvent);
    expect(failing.usable).toBe(false);
    expect(dead[0]!.terminated).toBe(true);
    await expect(failing.read(pieces)).rejects.toThrow("could not start");
  });
});
