import { describe, expect, it } from "vitest";
import { estimate } from "./annotations";
import { readStyle, Sketch, STYLE_KEY } from "./sketch";
import type { Point } from "./geometry";

const region = { width: 400, height: 300 };

function memory(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { items, getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

function sketch(stored?: Record<string, string>) {
  return new Sketch({ measure: estimate, storage: memory(stored) });
}

/** A press, the moves and the release, as the page hands them over. */
function gesture(s: Sketch, ...points: Point[]) {
  const taken = s.press(points[0]!, region, false);
  for (const p of points.slice(1)) s.drag(p, region, false);
  s.release();
  return taken;
}

const kinds = (s: Sketch) => s.drawing.shapes.map((shape) => shape.kind);

describe("drawing with the tools", () => {
  it("a box drag of under 3 pixels is a click: it draws nothing, or picks the shape under it", () => {
    const s = sketch();
    s.setTool("rect");
    gesture(s, { x: 10, y: 10 }, { x: 12, y: 11 });
    expect(kinds(s)).toEqual([]);
    gesture(s, { x: 10, y: 10 }, { x: 60, y: 50 });
    expect(kinds(s)).toEqual(["rect"]);
    gesture(s, { x: 10, y: 30 }, { x: 11, y: 31 });
    expect(s.drawing.selected).toBe(0);
    expect(s.history.states).toHaveLength(2);
  });

  it("a box 1 pixel wide is not added; reshaping one to 1 pixel puts it back", () => {
    const s = sketch();
    s.setTool("rect");
    gesture(s, { x: 10, y: 10 }, { x: 11, y: 80 });
    expect(kinds(s)).toEqual([]);
    gesture(s, { x: 10, y: 10 }, { x: 60, y: 60 });
    s.setTool("select");
    gesture(s, { x: 30, y: 30 }, { x: 30, y: 30 });
    const before = s.drawing.shapes[0];
    gesture(s, { x: 60, y: 35 }, { x: 10.5, y: 35 });
    expect(s.drawing.shapes[0]).toEqual(before);
    expect(s.canRedo).toBe(false);
  });

  it.each([
    ["50 pixels away makes an arrow", { x: 150, y: 100 }, ["arrow"]],
    ["within 3 pixels makes none", { x: 102, y: 101 }, []],
    ["outside the region makes none", { x: 500, y: 100 }, []],
  ])("two-click arrow: %s", (_, second, expected) => {
    const s = sketch();
    s.setTool("arrow");
    gesture(s, { x: 100, y: 100 });
    expect(s.aim).toEqual({ x: 100, y: 100 });
    s.hoverAt({ x: 140, y: 90 }, region, false);
    expect(s.draft?.kind).toBe("arrow");
    gesture(s, second);
    expect(kinds(s)).toEqual(expected);
  });

  it("a click with the arrow or text tool on a shape picks it instead of starting anything", () => {
    for (const tool of ["arrow", "text"] as const) {
      const s = sketch();
      s.setTool("rect");
      gesture(s, { x: 10, y: 10 }, { x: 60, y: 60 });
      s.setTool(tool);
      gesture(s, { x: 10, y: 30 });
      expect([s.drawing.selected, s.aim, s.editing]).toEqual([0, null, null]);
    }
  });
});

describe("texts", () => {
  it("typing and pressing elsewhere adds the text; an empty field adds nothing; a drag opens where it began", () => {
    const s = sketch();
    s.setTool("text");
    gesture(s, { x: 20, y: 20 }, { x: 80, y: 80 });
    expect(s.editing?.at).toEqual({ x: 20, y: 20 });
    s.type("hello");
    expect(s.press({ x: 200, y: 200 }, region, false)).toBe(true);
    s.release();
    expect(s.drawing.shapes).toEqual([{ kind: "text", at: { x: 20, y: 20 }, text: "hello", colour: "red", size: 20 }]);
    gesture(s, { x: 200, y: 200 });
    s.type("   ");
    s.commitText();
    expect(kinds(s)).toEqual(["text"]);
  });

  it("reopened and emptied it is deleted; Ctrl+. on a reopened text leaves it as it was", () => {
    const s = sketch();
    s.setTool("text");
    gesture(s, { x: 20, y: 20 });
    s.type("keep");
    s.commitText();
    s.reopen({ x: 22, y: 25 });
    s.type("changed");
    s.discardText();
    expect(s.drawing.shapes[0]).toMatchObject({ text: "keep" });
    s.reopen({ x: 22, y: 25 });
    s.type("");
    gesture(s, { x: 300, y: 200 });
    expect(kinds(s)).toEqual([]);
    s.undo();
    expect(s.drawing.shapes[0]).toMatchObject({ text: "keep" });
  });

  it("finish commits the text being typed, so the click that sends the picture includes it", () => {
    const s = sketch();
    s.setTool("text");
    gesture(s, { x: 20, y: 20 });
    s.type("last words");
    expect(s.finish()).toMatchObject([{ kind: "text", text: "last words" }]);
  });
});

describe("styles and keys", () => {
  function picked(kind: "text" | "mosaic") {
    const s = sketch();
    if (kind === "text") {
      s.setTool("text");
      gesture(s, { x: 20, y: 20 });
      s.type("t");
      s.commitText();
    } else {
      s.setTool("mosaic");
      gesture(s, { x: 20, y: 20 }, { x: 80, y: 80 });
    }
    s.setTool("select");
    gesture(s, { x: 25, y: 25 });
    expect(s.drawing.selected).toBe(0);
    return s;
  }

  it("3 with a text picked makes it blue; with a mosaic picked it changes only the style", () => {
    const text = picked("text");
    text.key({ kind: "colour", index: 2 });
    expect(text.drawing.shapes[0]).toMatchObject({ colour: "blue" });
    const mosaic = picked("mosaic");
    const steps = mosaic.history.states.length;
    mosaic.key({ kind: "colour", index: 2 });
    expect([mosaic.style.colour, mosaic.history.states.length]).toEqual(["blue", steps]);
  });

  it("] with the pointer and nothing picked raises the weight; [ at the thinnest stays thin; a mosaic target changes nothing", () => {
    const s = sketch();
    s.key({ kind: "step", direction: 1 });
    expect(s.style.weight).toBe(7);
    for (let i = 0; i < 3; i++) s.key({ kind: "step", direction: -1 });
    expect(s.style.weight).toBe(2);
    const mosaic = picked("mosaic");
    mosaic.key({ kind: "step", direction: 1 });
    expect(mosaic.style).toMatchObject({ weight: 4, size: 20 });
  });

  it("Escape drops a waiting arrow, else lets a shape go, else puts the tool down, else is not taken", () => {
    const s = sketch();
    s.setTool("arrow");
    gesture(s, { x: 100, y: 100 });
    expect(s.key({ kind: "escape" })).toBe(true);
    expect([s.aim, s.tool]).toEqual([null, "arrow"]);
    expect(s.key({ kind: "escape" })).toBe(true);
    expect(s.tool).toBe("select");
    expect(s.key({ kind: "escape" })).toBe(false);
    const text = picked("text");
    expect(text.key({ kind: "escape" })).toBe(true);
    expect([text.drawing.selected, text.tool]).toEqual([null, "select"]);
  });

  it("Delete removes the picked shape as a step; with nothing picked it is not taken", () => {
    const s = picked("text");
    expect(s.key({ kind: "delete" })).toBe(true);
    expect(kinds(s)).toEqual([]);
    expect(s.key({ kind: "delete" })).toBe(false);
  });

  it("M with the mosaic in hand switches between its modes", () => {
    const s = sketch();
    s.key({ kind: "tool", tool: "mosaic" });
    s.key({ kind: "tool", tool: "mosaic" });
    expect(s.style.mosaic).toBe("smear");
  });

  it("the style is stored on every change and read back field by field", () => {
    const storage = memory();
    const s = new Sketch({ measure: estimate, storage });
    s.setColour("green");
    expect(JSON.parse(storage.items.get(STYLE_KEY)!)).toEqual({ colour: "green", weight: 4, size: 20, mosaic: "rect" });
    expect(readStyle('{"colour":"purple","weight":5,"size":28,"mosaic":"smear"}')).toEqual({ colour: "red", weight: 4, size: 28, mosaic: "smear" });
    expect(readStyle("{broken")).toEqual({ colour: "red", weight: 4, size: 20, mosaic: "rect" });
    expect(readStyle("[1]")).toEqual({ colour: "red", weight: 4, size: 20, mosaic: "rect" });
  });
});

describe("the region moving under the drawing", () => {
  it("shift keeps the shapes on screen through an undo, and reset keeps the style", () => {
    const s = sketch();
    s.setTool("rect");
    gesture(s, { x: 10, y: 10 }, { x: 60, y: 60 });
    gesture(s, { x: 100, y: 100 }, { x: 160, y: 160 });
    s.shift(-5, 8);
    s.undo();
    expect(s.drawing.shapes).toMatchObject([{ rect: { x: 5, y: 18, width: 50, height: 50 } }]);
    s.setColour("white");
    s.reset();
    expect([s.tool, s.drawing.shapes.length, s.canUndo, s.style.colour]).toEqual(["select", 0, false, "white"]);
  });
});
