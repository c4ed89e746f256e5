import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { closeWriting, openWriting } from "./testWriting";
import { STAND_IN_BLOCKS } from "./offscreen";

let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(() => closeWriting());

const chapter = (blocks: number) =>
  Array.from({ length: blocks }, (_, i) => (i % 10 === 0 ? `## Part ${i}` : i % 10 === 5 ? "```js\nconst x = 1;\n```" : `Paragraph ${i} with *some* words.`)).join("\n\n") + "\n";

describe("blocks off screen", () => {
  it("stand in as boxes in a long document, while the editor's document keeps every block", async () => {
    const controller = await openWriting(fake, chapter(STAND_IN_BLOCKS * 6));
    const dom = controller.view.dom;
    const boxes = dom.querySelectorAll(":scope > .writing-stand-in").length;
    expect(controller.doc.childCount).toBe(STAND_IN_BLOCKS * 6);
    expect(dom.children.length).toBe(STAND_IN_BLOCKS * 6);
    expect(boxes).toBeGreaterThan(STAND_IN_BLOCKS * 3);
    expect(dom.textContent).toContain("Paragraph 1 with");
    expect(dom.textContent).not.toContain(`Paragraph ${STAND_IN_BLOCKS * 6 - 1} with`);
    expect(controller.doc.lastChild!.textContent).toBe(`Paragraph ${STAND_IN_BLOCKS * 6 - 1} with some words.`);
  });

  it("stand in for top-level blocks only, once the whole of a long chapter is in", async () => {
    // Lists and quotes hold blocks of their own, whose views are made beside the top-level ones.
    const text = Array.from({ length: STAND_IN_BLOCKS * 8 }, (_, i) => (i % 4 === 1 ? `- item ${i}\n\n  more of ${i}\n- next ${i}` : i % 4 === 3 ? `> quoted ${i}` : `Paragraph ${i}.`)).join("\n\n") + "\n";
    const controller = await openWriting(fake, text);
    const dom = controller.view.dom;
    expect(controller.doc.childCount).toBe(STAND_IN_BLOCKS * 8);
    expect(dom.children.length).toBe(STAND_IN_BLOCKS * 8);
    expect(dom.querySelectorAll(":scope > * .writing-stand-in")).toHaveLength(0);
    const drawn = [...dom.children].filter((child) => !child.classList.contains("writing-stand-in"));
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(STAND_IN_BLOCKS * 4);
    expect(dom.querySelectorAll(":scope > ul:not(.writing-stand-in) li p").length).toBeGreaterThan(0);
    expect(dom.querySelectorAll(":scope > .writing-stand-in").length).toBe(STAND_IN_BLOCKS * 8 - drawn.length);
  });
});
