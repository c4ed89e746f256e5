import { EditorState as SourceState } from "@codemirror/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";
import type { ReadingPool as Pool } from "./readingPool";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));
const page = vi.hoisted(() => ({ pool: null as Pool | null }));
vi.mock("./readingPool", async (original) => ({ ...(await original<typeof import("./readingPool")>()), readingPool: () => page.pool }));

import { DocumentSession } from "../../session/documentSession";
import { HEAD_FIRST, WritingController } from "./controller";
import { pieceAnswers } from "./pieceAnswers";
import { MarkdownProjection } from "./projection";
import { ReadingPool, type PieceMessage } from "./readingPool";

/** What happened, in order: a piece handed to a worker, the head read on the page. */
let events: string[] = [];

/** A worker that answers as the page's do, some turns later (its later pieces later still), as a structured clone. */
class ThreadLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  private readonly answer = pieceAnswers();
  private handed = 0;
  postMessage(data: PieceMessage) {
    if ("open" in data) events.push("piece");
    setTimeout(() => this.onmessage?.({ data: structuredClone(this.answer(data)) } as MessageEvent), 60 * this.handed++);
  }
  terminate() {}
}

let controllers: WritingController[] = [];
beforeEach(() => {
  engine.current = new FakeEngine();
  events = [];
  const head = MarkdownProjection.head;
  vi.spyOn(MarkdownProjection, "head").mockImplementation((...args) => (events.push("head"), head.apply(MarkdownProjection, args)));
});
afterEach(() => {
  for (const c of controllers) c.destroy();
  controllers = [];
  page.pool?.close();
  page.pool = null;
  vi.restoreAllMocks();
});

/** A chapter past what the page reads whole, of headings and hard-wrapped paragraphs. */
const blocks = Array.from({ length: 1200 }, (_, i) => (i % 7 === 0 ? `## Part ${i}` : `Paragraph ${i}, wrapped by hand\nwith *marks* kept as written, over\na few lines of a chapter.`));
const chapter = blocks.join("\n\n") + "\n";

describe("a long chapter's pieces on the reading workers", () => {
  it.each([
    ["with a core left for the page, before its head is read", 4, ["piece", "head"]],
    ["with none, once its head is read", 3, ["head", "piece"]],
  ])("are handed out %s, and make the whole that takes the writer's edits", async (_, cores, order) => {
    expect(chapter.length).toBeGreaterThan(HEAD_FIRST);
    page.pool = new ReadingPool(() => new ThreadLike() as unknown as Worker, 3, cores);
    const fake = engine.current as FakeEngine;
    fake.file("/w/a.md", chapter);
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "writing");
    session.state = SourceState.create({ doc: chapter });
    const controller = await WritingController.create(session, (error) => {
      throw error;
    });
    session.projection = controller;
    controllers.push(controller);
    document.body.append(controller.root);
    expect(controller.doc.childCount).toBeLessThan(blocks.length);
    expect(controller.view.editable).toBe(false);
    expect([...new Set(events)]).toEqual(order);
    const head = controller.doc.childCount;
    const seen: { blocks: number; editable: boolean; last: string }[] = [];
    controller.follow(() => seen.push({ blocks: controller.doc.childCount, editable: controller.view.editable, last: controller.doc.lastChild!.textContent }));
    await vi.waitFor(() => expect(controller.doc.childCount).toBe(blocks.length), { timeout: 30_000 });
    expect(controller.view.editable).toBe(true);
    // The pieces from the start came in before the whole, drawn in the head's place and still read-only.
    const starts = seen.filter((state) => state.blocks > head && state.blocks < blocks.length);
    expect(starts.length).toBeGreaterThan(0);
    for (const start of starts) {
      expect(start.editable).toBe(false);
      expect(start.last.replace(/\s+/g, " ")).toBe(blocks[start.blocks - 1]!.replace(/^## |\*/g, "").replace(/\s+/g, " "));
    }
    controller.view.dispatch(controller.view.state.tr.insertText(" typed", controller.doc.content.size - 1));
    controller.commit();
    expect(session.text()).toBe(chapter.replace(/\.\n$/, ". typed\n"));
  });
});

describe("keys typed on the pieces shown before the whole", () => {
  it("go into the source where the caret stood when the whole is refused", async () => {
    // The last block is one the view cannot keep: the whole is refused once every piece is in.
    const refused = chapter + "\n| a |\n| - |\n| 1 | 2 | 3 |\n";
    page.pool = new ReadingPool(() => new ThreadLike() as unknown as Worker, 3, 4);
    const fake = engine.current as FakeEngine;
    fake.file("/w/a.md", refused);
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/a.md" })) as never, "writing");
    session.state = SourceState.create({ doc: refused });
    const controller = await WritingController.create(session, () => undefined);
    session.projection = controller;
    controllers.push(controller);
    document.body.append(controller.root);
    const head = controller.doc.childCount;
    await vi.waitFor(() => expect(controller.doc.childCount).toBeGreaterThan(head + 10), { timeout: 30_000 });
    expect(controller.reason).toBe("");
    // The caret after a paragraph's number past the head, as a click there puts it.
    const number = head + 5 - ((head + 5) % 7 === 0 ? 1 : 0);
    const word = `Paragraph ${number},`;
    let at = -1;
    controller.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(word)) at = pos + node.text!.indexOf(word) + word.length - 1;
      return at < 0;
    });
    expect(at).toBeGreaterThan(0);
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.view.state.doc, at)));
    controller.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "x", bubbles: true, cancelable: true }));
    await vi.waitFor(() => expect(controller.reason).not.toBe(""), { timeout: 30_000 });
    await vi.waitFor(() => expect(session.text()).toBe(refused.replace(word, `Paragraph ${number}x,`)));
  });
});
