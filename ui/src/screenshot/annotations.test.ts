import { describe, expect, it } from "vitest";
import {
  add, arrowHead, blank, bounds, commit, estimate, gripAt, HISTORY_CAP, hitTest, mosaicCells, present, redo, reshaped, select, shiftAll,
  snapAngle, step, touches, undo, WEIGHTS, type Drawing, type History, type Shape,
} from "./annotations";
import { average, halo, paint, type PaintContext } from "./paint";

const box = (x: number, y: number, width = 40, height = 30): Shape => ({ kind: "rect", rect: { x, y, width, height }, colour: "red", weight: 4 });
const drawingOf = (...shapes: Shape[]): Drawing => ({ shapes, selected: null });

describe("annotation history", () => {
  it("keeps 100 states: after 100 commits the blank is gone and undo reaches the first commit", () => {
    let history: History = blank();
    for (let i = 0; i < HISTORY_CAP; i++) history = commit(history, add(present(history), box(i, 0)));
    expect(history.states).toHaveLength(HISTORY_CAP);
    for (let i = 0; i < 200; i++) history = undo(history);
    expect(present(history).shapes).toEqual([box(0, 0)]);
  });

  it("a commit after an undo drops the undone states", () => {
    let history = commit(commit(blank(), drawingOf(box(1, 1))), drawingOf(box(2, 2)));
    history = commit(undo(history), drawingOf(box(3, 3)));
    expect(redo(history)).toBe(history);
    expect(history.states.map((d) => d.shapes.length)).toEqual([0, 1, 1]);
  });

  it("select is no step: picking twice adds nothing and undo goes past it", () => {
    const drawn = commit(blank(), drawingOf(box(1, 1)));
    const picked = select(drawn, 0);
    expect(select(picked, 0)).toBe(picked);
    expect(picked.states).toHaveLength(2);
    expect(present(undo(picked)).shapes).toEqual([]);
  });

  it("shiftAll moves every state, so an undo after a resize keeps shapes on screen", () => {
    let history = commit(commit(blank(), drawingOf(box(10, 10))), drawingOf(box(10, 10), box(50, 50)));
    history = shiftAll(history, 5, -3);
    expect(present(undo(history)).shapes).toEqual([box(15, 7)]);
    expect(shiftAll(history, 0, 0)).toBe(history);
  });
});

describe("measuring and picking", () => {
  const measure = estimate;

  it("a box is taken anywhere inside with the pointer, only near its outline with a drawing tool", () => {
    const shape = box(100, 100, 100, 100);
    expect(touches(shape, { x: 150, y: 150 }, measure, "inside")).toBe(true);
    expect(touches(shape, { x: 150, y: 150 }, measure, "stroke")).toBe(false);
    expect(touches(shape, { x: 106, y: 150 }, measure, "stroke")).toBe(true);
    expect(touches(shape, { x: 107, y: 150 }, measure, "stroke")).toBe(false);
  });

  it("a text is taken exactly on its box grown by 2, not a pixel further", () => {
    const text: Shape = { kind: "text", at: { x: 10, y: 10 }, text: "ab", colour: "red", size: 20 };
    const { width, height } = bounds(text, measure);
    expect(touches(text, { x: 10 + width + 2, y: 10 + height + 2 }, measure)).toBe(true);
    expect(touches(text, { x: 10 + width + 3, y: 10 }, measure)).toBe(false);
  });

  it("hitTest answers the last drawn; the tip grip comes before the tail", () => {
    expect(hitTest([box(0, 0), box(0, 0)], { x: 0, y: 10 }, measure)).toBe(1);
    const arrow: Shape = { kind: "arrow", from: { x: 0, y: 0 }, to: { x: 4, y: 0 }, colour: "red", weight: 2 };
    expect(gripAt(arrow, { x: 2, y: 0 })).toBe("to");
    expect(gripAt(box(0, 0), { x: 20, y: 15 })).toBeNull();
  });

  it.each([
    ["no length, no head", { x: 5, y: 5 }, { x: 5, y: 5 }, 4, null],
    ["shorter than 3 × weight + 6: as long as itself", { x: 0, y: 0 }, { x: 10, y: 0 }, 4, 10],
    ["long: 3 × weight + 6", { x: 0, y: 0 }, { x: 100, y: 0 }, 4, 18],
  ])("arrowHead: %s", (_, from, to, weight, size) => {
    const head = arrowHead(from, to, weight);
    if (size === null) return expect(head).toBeNull();
    expect(head!.tip).toEqual(to);
    expect(to.x - head!.left.x).toBeCloseTo(size * Math.cos((28 * Math.PI) / 180), 9);
    expect(head!.base.x).toBeCloseTo(to.x - size * Math.cos((28 * Math.PI) / 180), 9);
  });

  it.each([
    [{ x: 10, y: 1 }, { x: 10.05, y: 0 }],
    [{ x: 7, y: 6 }, { x: 6.52, y: 6.52 }],
    [{ x: 3, y: -10 }, { x: 0, y: -10.44 }],
  ])("snapAngle turns %j to the nearest 45°, to hundredths", (to, expected) => {
    expect(snapAngle({ x: 0, y: 0 }, to)).toEqual(expected);
  });

  it("reshaping an arrow's end stays inside the region; a box turns over", () => {
    const region = { x: 0, y: 0, width: 100, height: 100 };
    const arrow: Shape = { kind: "arrow", from: { x: 10, y: 10 }, to: { x: 50, y: 50 }, colour: "blue", weight: 4 };
    expect(reshaped(arrow, "to", { x: 500, y: 20 }, region, false)).toMatchObject({ to: { x: 100, y: 20 } });
    expect(reshaped(box(20, 20), "e", { x: 0, y: 0 }, region, false)).toMatchObject({ rect: { x: 0, y: 20, width: 20, height: 30 } });
  });

  it("step stops at either end", () => {
    expect(step(WEIGHTS, 7, 1)).toBe(7);
    expect(step(WEIGHTS, 2, -1)).toBe(2);
    expect(step(WEIGHTS, 3, 1)).toBe(2);
  });
});

describe("mosaic squares", () => {
  const picture = { width: 1000, height: 1000 };

  it.each([
    ["30 × 30 at scale 2: 24 px squares, the last row and column 12", 2, [24, 24, 12]],
    ["at scale 1.25 the cell is 15", 1.25, [15, 15, 8]],
  ])("%s", (_, scale, sides) => {
    const cells = mosaicCells({ kind: "mosaic", mode: "rect", rect: { x: 0, y: 0, width: 30, height: 30 }, cell: 12 }, scale, picture);
    expect([...new Set(cells.map((c) => c.x))].length).toBe(sides.length);
    expect(cells.filter((c) => c.y === 0).map((c) => c.width)).toEqual(sides);
  });

  it("a smear across the region's edge covers only squares inside the picture", () => {
    const smear: Shape = { kind: "mosaic", mode: "smear", points: [{ x: -20, y: 5 }, { x: 30, y: 5 }], cell: 12 };
    const cells = mosaicCells(smear, 1, { width: 24, height: 24 });
    expect(cells.length).toBeGreaterThan(0);
    for (const c of cells) {
      expect(c.x).toBeGreaterThanOrEqual(0);
      expect(c.x + c.width).toBeLessThanOrEqual(24);
      expect(c.y + c.height).toBeLessThanOrEqual(24);
    }
  });
});

describe("painting", () => {
  // A context that writes down what it is asked, enough to check the order of the calls.
  function recorder() {
    const calls: string[] = [];
    const context = new Proxy({} as Record<string, unknown>, {
      get: (target, name: string) => (name in target ? target[name] : (...args: unknown[]) => calls.push(`${name}(${args.map((a) => JSON.stringify(a)).join(",")})`)),
      set: (target, name: string, value) => {
        target[name] = value;
        if (name === "fillStyle" || name === "strokeStyle") calls.push(`${name}=${value}`);
        return true;
      },
    });
    return { calls, context: context as unknown as PaintContext };
  }
  const options = { scale: 2, ink: (c: string) => c, font: "sans-serif" };

  it("white and yellow text get a black halo, the others white; lines sit half a leading down", () => {
    expect([halo("white"), halo("yellow"), halo("red"), halo("black")]).toEqual(["black", "black", "white", "white"]);
    const { calls, context } = recorder();
    paint(context, [{ kind: "text", at: { x: 1, y: 2 }, text: "a\n\nb", colour: "yellow", size: 20 }], options);
    expect(calls.filter((c) => /Text|Style/.test(c))).toEqual([
      "strokeStyle=black", "fillStyle=yellow", 'strokeText("a",1,5)', 'fillText("a",1,5)', 'strokeText("b",1,57)', 'fillText("b",1,57)',
    ]);
  });

  it("an arrow without length paints nothing; mosaics need the frame's pixels and share averaged squares", () => {
    const { calls, context } = recorder();
    const square: Shape = { kind: "mosaic", mode: "rect", rect: { x: 0, y: 0, width: 1, height: 1 }, cell: 1 };
    paint(context, [{ kind: "arrow", from: { x: 3, y: 3 }, to: { x: 3, y: 3 }, colour: "red", weight: 2 }, square], options);
    expect(calls.some((c) => c.startsWith("moveTo") || c.startsWith("fillRect"))).toBe(false);
    const pixels = { width: 2, height: 2, data: new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 1, 1, 1, 255]) };
    const again = recorder();
    paint(again.context, [square, square], { ...options, pixels });
    expect(again.calls.filter((c) => c.startsWith("fill"))).toEqual(["fillStyle=#404040", "fillRect(0,0,2,2)", "fillStyle=#404040", "fillRect(0,0,2,2)"]);
    expect(average(pixels, { x: 0, y: 0, width: 1, height: 1 })).toBe("#ff0000");
  });
});
