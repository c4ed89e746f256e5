import { describe, expect, it } from "vitest";
import { clip, contains, drawn, hit, moved, nudge, resized, sizeLabel, snapTarget, toolbarPlace, type Rect } from "./geometry";
import { devicePixels, insertSize } from "./compose";

const monitor: Rect = { x: 0, y: 0, width: 1600, height: 1000 };

describe("region geometry", () => {
  it.each([
    ["left edge", { x: 10, y: 15 }, true],
    ["top edge", { x: 15, y: 10 }, true],
    ["right edge", { x: 30, y: 15 }, false],
    ["bottom edge", { x: 15, y: 30 }, false],
  ])("contains: %s", (_, p, inside) => {
    expect(contains({ x: 10, y: 10, width: 20, height: 20 }, p)).toBe(inside);
  });

  it.each([
    ["up and left", { x: 100, y: 100 }, { x: 40, y: 130 }, false, { x: 40, y: 100, width: 60, height: 30 }],
    ["square follows the longer span", { x: 100, y: 100 }, { x: 160, y: 120 }, true, { x: 100, y: 100, width: 60, height: 60 }],
    ["square stops at the edge it heads for", { x: 1570, y: 100 }, { x: 1630, y: 120 }, true, { x: 1570, y: 100, width: 30, height: 30 }],
    ["square keeps each direction", { x: 100, y: 100 }, { x: 60, y: 150 }, true, { x: 50, y: 100, width: 50, height: 50 }],
    ["the end is held to the monitor", { x: 100, y: 100 }, { x: -50, y: 2000 }, false, { x: 0, y: 100, width: 100, height: 900 }],
  ])("drawn: %s", (_, from, to, square, expected) => {
    expect(drawn(from, to, monitor, square)).toEqual(expected);
  });

  it.each([
    ["e past the opposite edge turns over", "e", { x: 80, y: 0 }, { x: 80, y: 10, width: 20, height: 40 }],
    ["nw past both edges", "nw", { x: 160, y: 70 }, { x: 150, y: 50, width: 10, height: 20 }],
    ["n only moves the top", "n", { x: 999, y: 0 }, { x: 100, y: 0, width: 50, height: 50 }],
    ["held to the monitor", "se", { x: 5000, y: 5000 }, { x: 100, y: 10, width: 1500, height: 990 }],
  ] as const)("resized: %s", (_, handle, to, expected) => {
    expect(resized({ x: 100, y: 10, width: 50, height: 40 }, handle, to, monitor)).toEqual(expected);
  });

  it.each([
    ["left", "ArrowLeft", false, { x: 0, y: 50 }],
    ["right with Shift", "ArrowRight", true, { x: 10, y: 50 }],
    ["down at the bottom", "ArrowDown", true, { x: 0, y: 60 }],
  ])("nudge: %s clamps to the monitor", (_, key, shift, corner) => {
    const rect = { x: 0, y: 50, width: 100, height: 940 };
    expect(nudge(rect, key, shift, monitor)).toEqual({ ...rect, ...corner });
  });

  it("nudges only with the arrows; moved stops whole at the edge", () => {
    expect(nudge({ x: 0, y: 0, width: 10, height: 10 }, "Home", false, monitor)).toBeNull();
    expect(moved({ x: 0, y: 20, width: 10, height: 10 }, -5, 0, monitor)).toEqual({ x: 0, y: 20, width: 10, height: 10 });
    expect(moved({ x: 1590, y: 990, width: 10, height: 10 }, 30, 30, monitor)).toEqual({ x: 1590, y: 990, width: 10, height: 10 });
  });

  const square = { x: 0, y: 0, width: 50, height: 50 };
  it.each([
    ["6 px off the se point takes it", square, { x: 56, y: 56 }, "se"],
    ["7 px does not", square, { x: 57, y: 57 }, null],
    ["the middle is inside", square, { x: 25, y: 25 }, "inside"],
    ["a tiny rectangle: the first handle in order wins", { x: 0, y: 0, width: 3, height: 3 }, { x: 2, y: 2 }, "nw"],
  ] as const)("hit: %s", (_, rect, p, expected) => {
    expect(hit(rect, p)).toBe(expected);
  });

  it("snapTarget clips to the monitor and refuses what is too small once clipped", () => {
    const windows = [
      { x: 1597, y: 100, width: 300, height: 200, title: "narrow", app: "a" },
      { x: -100, y: -50, width: 400, height: 300, title: "corner", app: "b" },
    ];
    expect(snapTarget(windows, { x: 1598, y: 150 }, monitor)).toBeNull();
    expect(snapTarget(windows, { x: 10, y: 10 }, monitor)).toEqual({ x: 0, y: 0, width: 300, height: 250, title: "corner", app: "b" });
    expect(snapTarget(windows, { x: 800, y: 800 }, monitor)).toBeNull();
    expect(clip({ x: 2000, y: 0, width: 10, height: 10 }, monitor)).toEqual({ x: 1600, y: 0, width: 0, height: 10 });
  });

  it.each([
    ["below", { x: 100, y: 100, width: 300, height: 200 }, { x: 100, y: 308, side: "below" }],
    ["above near the bottom", { x: 100, y: 800, width: 300, height: 190 }, { x: 100, y: 752, side: "above" }],
    ["inside for the whole monitor", monitor, { x: 8, y: 952, side: "inside" }],
    ["x held off the right edge", { x: 1500, y: 100, width: 50, height: 50 }, { x: 1192, y: 158, side: "below" }],
  ] as const)("toolbarPlace: %s", (_, region, expected) => {
    expect(toolbarPlace(region, { width: 400, height: 40 }, monitor)).toEqual(expected);
  });

  it("sizeLabel rounds halves upward", () => {
    expect(sizeLabel({ x: 0, y: 0, width: 300.4, height: 199.5 })).toBe("300 \u00d7 200");
  });

  it.each([
    ["half pixels go up and neighbours share their edge", { x: 10.25, y: 0, width: 20, height: 5.25 }, 2, { x: 21, y: 0, width: 40, height: 11 }],
    ["held to the frame", { x: 1590, y: 990, width: 50, height: 50 }, 1, { x: 1590, y: 990, width: 10, height: 10 }],
  ])("devicePixels: %s", (_, region, scale, expected) => {
    expect(devicePixels(region, scale, { width: 1600, height: 1000 })).toEqual(expected);
  });

  it("insertSize: one pixel per logical pixel, halves up", () => {
    expect(insertSize({ width: 301, height: 199 }, 2)).toEqual({ width: 151, height: 100 });
    expect(insertSize({ width: 301, height: 199 }, 1)).toEqual({ width: 301, height: 199 });
    expect(insertSize({ width: 1, height: 1 }, 3)).toEqual({ width: 1, height: 1 });
  });
});
