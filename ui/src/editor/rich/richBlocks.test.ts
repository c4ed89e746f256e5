/**
 * A document holding every rich block, in the writing view: each block edited
 * in turn changes only that block's bytes, and its tables and footnote
 * numbers are drawn as cmark-gfm renders the same file.
 */
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { closeWriting, markdown, openWriting } from "./testWriting";
import { testContext } from "./testContext";
import type { MarkdownContext } from "./context";

const FIXTURE = readFileSync(join(__dirname, "../../../../tests/fixtures/richblocks/everything.md"), "utf8");

let ctx: MarkdownContext;
beforeAll(async () => {
  ctx = await testContext();
});
afterEach(closeWriting);

async function open(text: string) {
  const fake = new FakeEngine();
  fake.extra.image = () => "data:image/png;base64,iVBORw0KGgo=";
  engine.current = fake;
  return openWriting(fake, text);
}

/** The first place inside a block where text can be typed. */
function firstTextPlace(block: ProseNode, pos: number): number {
  let found = -1;
  block.descendants((node, at) => {
    if (found >= 0) return false;
    if (node.isTextblock) {
      found = pos + 1 + at + 1;
      return false;
    }
    return true;
  });
  return found >= 0 ? found : pos + 1;
}

/** The source stretches of the file's top-level blocks. */
function blockSpans(text: string): [number, number][] {
  return ctx.parse(text).children.map((node) => [node.position!.start.offset!, node.position!.end.offset!]);
}

describe("each block edited in turn", () => {
  it("changes only the bytes of the block typed in", async () => {
    const probe = await open(FIXTURE);
    const blocks: string[] = [];
    probe.doc.forEach((node) => void blocks.push(node.type.name));
    closeWriting();
    const spans = blockSpans(FIXTURE);
    const edited: string[] = [];
    for (let index = 0; index < blocks.length; index++) {
      const view = await open(FIXTURE);
      let pos = 0;
      for (let i = 0; i < index; i++) pos += view.doc.child(i).nodeSize;
      const place = firstTextPlace(view.doc.child(index), pos);
      view.view.dispatch(view.view.state.tr.insertText("Zq", place));
      const after = markdown(view);
      closeWriting();
      let head = 0;
      while (head < after.length && head < FIXTURE.length && after[head] === FIXTURE[head]) head++;
      let tail = 0;
      while (tail < after.length - head && tail < FIXTURE.length - head && after[after.length - 1 - tail] === FIXTURE[FIXTURE.length - 1 - tail]) tail++;
      const from = head;
      const to = FIXTURE.length - tail;
      const inOne = spans.some(([start, end]) => start <= from && to <= end);
      expect({ block: blocks[index], inOne, typed: after.split("Zq").length - 1 }).toEqual({ block: blocks[index], inOne: true, typed: 1 });
      edited.push(blocks[index]!);
    }
    // Every kind of block of the file was typed in.
    expect(new Set(edited)).toEqual(new Set(["heading", "raw_block", "paragraph", "table", "code_block", "bullet_list", "blockquote", "footnote_def"]));
  });
});

describe("drawn as cmark-gfm renders it", () => {
  const cmark = () => {
    const html = execFileSync("cmark-gfm", ["--to", "html", "-e", "table", "-e", "footnotes", "-e", "tasklist", "--unsafe"], { input: FIXTURE, encoding: "utf8" });
    return new DOMParser().parseFromString(html, "text/html");
  };

  it("has the same tables: cells, header and alignment", async () => {
    const view = await open(FIXTURE);
    const table = (root: ParentNode, align: (cell: HTMLElement) => string) =>
      [...root.querySelectorAll("table")].map((t) =>
        [...t.querySelectorAll("tr")].map((tr) =>
          [...tr.querySelectorAll<HTMLElement>("th, td")].map((cell) => [cell.tagName.toLowerCase(), cell.textContent!.trim(), align(cell)]),
        ),
      );
    const ours = table(view.view.dom, (cell) => cell.style.textAlign || "left");
    const theirs = table(cmark(), (cell) => cell.getAttribute("align") ?? "left");
    expect([ours.length, ours[0]!.length]).toEqual([1, 4]);
    expect(ours).toEqual(theirs);
    // The line break in a cell is a line break in both.
    expect(view.view.dom.querySelectorAll("table td br").length).toBeGreaterThan(0);
  });

  it("numbers the footnotes alike, by first citation", async () => {
    const view = await open(FIXTURE);
    const ours = [...view.view.dom.querySelectorAll<HTMLElement>("sup.footnote-ref")].map((sup) => sup.dataset.number);
    const theirs = [...cmark().querySelectorAll("sup.footnote-ref a")].map((a) => a.textContent);
    expect(ours).toEqual(["1", "2", "1"]);
    expect(ours).toEqual(theirs);
    // Each footnote line carries the number cmark-gfm gives its note; the uncited one none.
    const lines = Object.fromEntries([...view.view.dom.querySelectorAll<HTMLElement>(".footnote-def")].map((def) => [def.dataset.label, def.dataset.number]));
    const notes = Object.fromEntries(
      [...cmark().querySelectorAll("section.footnotes li")].map((li, i) => [li.id.replace(/^fn-/, ""), String(i + 1)]),
    );
    expect(lines).toEqual({ ...notes, c: "?" });
  });
});
