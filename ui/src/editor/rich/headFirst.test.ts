import { EditorState as SourceState } from "@codemirror/state";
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
    await vi.waitFor(() => expect(controller.doc.childCount).toBe(blocks.length), { timeout: 30_000 });
    expect(controller.view.editable).toBe(true);
    controller.view.dispatch(controller.view.state.tr.insertText(" typed", controller.doc.content.size - 1));
    controller.commit();
    expect(session.text()).toBe(chapter.replace(/\.\n$/, ". typed\n"));
  });
});
