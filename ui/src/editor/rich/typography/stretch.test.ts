import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, openWriting, select, typeText } from "../testWriting";
import type { WritingController } from "../controller";
import { typographyKey } from "./family";

afterEach(() => {
  vi.restoreAllMocks();
  closeWriting();
});

const PARAGRAPHS = 400;
const ROW = 20;

/** A long English document, each paragraph with its own number and quotes to draw. */
function longText(edit = (i: number) => `Paragraph ${i} said "quote ${i}" -- and went on... it's fine.`): string {
  return Array.from({ length: PARAGRAPHS }, (_, i) => edit(i)).join("\n\n") + "\n";
}

async function open(text: string): Promise<WritingController> {
  const fake = new FakeEngine();
  engine.current = fake;
  // Every block drawn: what is measured here is the typography's own stretch.
  const controller = await openWriting(fake, text, undefined, { standIns: false });
  (controller.session.info as { language?: string }).language = "en";
  controller.relabel();
  return controller;
}

/** Each paragraph's drawing: its decorated elements' classes and forms, in order. */
function drawing(controller: WritingController): string[] {
  return [...controller.view.dom.children].map((block) =>
    [...block.querySelectorAll("[class^='pm-']")].map((e) => `${e.className}:${e.textContent}>${e.getAttribute("data-show") ?? ""}`).join(" "),
  );
}

/** The indices of the paragraphs that hold any drawing. */
function drawnRows(controller: WritingController): number[] {
  return drawing(controller).flatMap((d, i) => (d === "" ? [] : [i]));
}

/** What a view over the same text draws for every paragraph when told to draw the whole document. */
function drawnWhole(controller: WritingController): string[] {
  const view = controller.view;
  view.dispatch(view.state.tr.setMeta(typographyKey, { stretch: { from: 0, to: view.state.doc.content.size } }));
  return drawing(controller);
}

/**
 * A page that lays the view out: every top-level block a row of 20 px, the
 * view scrolled by `scrolled.y` in a window 400 px high.
 */
function laidOut(controller: WritingController): { y: number } {
  const scrolled = { y: 0 };
  vi.spyOn(window, "innerHeight", "get").mockReturnValue(400);
  const dom = controller.view.dom;
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const rows = dom.children.length;
    const index = this === dom ? -1 : this.parentElement === dom ? [...dom.children].indexOf(this) : null;
    if (index === null) return new DOMRect(0, 0, 0, 0);
    if (index < 0) return new DOMRect(0, -scrolled.y, 600, rows * ROW);
    return new DOMRect(0, index * ROW - scrolled.y, 600, ROW);
  });
  return scrolled;
}

async function scrollTo(scrolled: { y: number }, row: number, y = row * ROW): Promise<void> {
  scrolled.y = y;
  document.dispatchEvent(new Event("scroll"));
  // The view measures the page in the next frame.
  await new Promise((resolve) => requestAnimationFrame(resolve));
  await new Promise((resolve) => requestAnimationFrame(resolve));
}

/**
 * A page whose rows grow by half when drawn (as soft hyphens or air can make a
 * paragraph taller), scrolled through `window.scrollBy` too.
 */
function growingLayout(controller: WritingController): { y: number; top(row: number): number } {
  const page = { y: 0, top: (_row: number) => 0 };
  vi.spyOn(window, "innerHeight", "get").mockReturnValue(400);
  const dom = controller.view.dom;
  const height = (block: Element) => (block.querySelector("[class^='pm-']") ? 30 : 20);
  page.top = (row: number) => [...dom.children].slice(0, row).reduce((sum, block) => sum + height(block), 0);
  vi.spyOn(window, "scrollBy").mockImplementation(((_x: number, y: number) => {
    page.y += y;
  }) as typeof window.scrollBy);
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this === dom) return new DOMRect(0, -page.y, 600, page.top(dom.children.length));
    if (this.parentElement !== dom) return new DOMRect(0, 0, 0, 0);
    const row = [...dom.children].indexOf(this);
    return new DOMRect(0, page.top(row) - page.y, 600, height(this));
  });
  return page;
}

describe("the drawn stretch of a long document", () => {
  it("draws around the caret where the page lays nothing out, and follows the caret", async () => {
    const controller = await open(longText());
    const first = drawnRows(controller);
    expect(first[0]).toBe(0);
    // More than a screen, far less than the document.
    expect(first.length).toBeGreaterThan(20);
    expect(first.length).toBeLessThan(PARAGRAPHS / 2);
    select(controller, after(controller, "Paragraph 399 said"));
    const last = drawnRows(controller);
    expect(last).toContain(PARAGRAPHS - 1);
    expect(last).not.toContain(0);
  });

  it("draws what a scroll brings near and lets go of what is far", async () => {
    const controller = await open(longText());
    const scrolled = laidOut(controller);
    await scrollTo(scrolled, 0);
    await scrollTo(scrolled, 200);
    const rows = drawnRows(controller);
    // The rows seen (200 to 219) and a margin either side, nothing near either end.
    for (let row = 180; row < 240; row++) expect(rows).toContain(row);
    expect(rows).not.toContain(0);
    expect(rows).not.toContain(PARAGRAPHS - 1);
    await scrollTo(scrolled, PARAGRAPHS - 10);
    expect(drawnRows(controller)).not.toContain(200);
  });

  it("keeps the first paragraph in view still when paragraphs above it are drawn and grow", async () => {
    const controller = await open(longText());
    const page = growingLayout(controller);
    for (const row of [300, 100]) {
      await scrollTo(page, row, page.top(row));
      expect(drawnRows(controller)).toContain(row - 10);
      // Row `row` stays at the top of the page however much grew above it.
      expect(page.top(row) - page.y).toBe(0);
    }
    expect(drawnRows(controller)).not.toContain(300);
  });

  it("shows every paragraph the page brings into view as the whole document draws it, after edits too", async () => {
    const controller = await open(longText());
    const scrolled = laidOut(controller);
    const seen: string[] = [];
    const look = () => {
      const now = drawing(controller);
      for (let row = scrolled.y / ROW; row < scrolled.y / ROW + 20 && row < now.length; row++) seen[row] = now[row]!;
    };
    await scrollTo(scrolled, 0);
    // A quote typed in view and a paragraph split below it, then the page read screen by screen.
    select(controller, after(controller, "Paragraph 5 said"));
    typeText(controller, ' "new"');
    select(controller, after(controller, "Paragraph 12 said"));
    controller.view.dispatch(controller.view.state.tr.split(controller.view.state.selection.from));
    look();
    for (let row = 20; row <= PARAGRAPHS; row += 20) {
      await scrollTo(scrolled, row);
      look();
    }
    const whole = drawnWhole(controller);
    expect(seen.length).toBe(PARAGRAPHS + 1);
    expect(seen).toEqual(whole);
  });

  it("draws a long insertion at the edge of a laid-out stretch only where the page shows it", async () => {
    // The first screens, then the rest of the chapter appended at their end, as a long document is read in.
    const controller = await open(longText().split("\n\n").slice(0, 30).join("\n\n") + "\n");
    const scrolled = laidOut(controller);
    await scrollTo(scrolled, 0);
    expect(drawnRows(controller)).toHaveLength(30);
    const { state } = controller.view;
    const schema = state.schema;
    const rest = Array.from({ length: PARAGRAPHS - 30 }, (_, i) => schema.nodes.paragraph!.create(null, schema.text(`Paragraph ${i + 30} said "quote ${i + 30}" -- and went on... it's fine.`)));
    controller.view.dispatch(state.tr.insert(state.doc.content.size, rest).setMeta("addToHistory", false));
    const rows = drawnRows(controller);
    expect(rows).toContain(0);
    expect(rows.length).toBeLessThan(PARAGRAPHS / 2);
    const seen: string[] = [];
    for (let row = 0; row < PARAGRAPHS; row += 20) {
      await scrollTo(scrolled, row);
      const now = drawing(controller);
      for (let r = row; r < row + 20; r++) seen[r] = now[r]!;
    }
    expect(seen).toEqual(drawnWhole(controller));
  });
});
