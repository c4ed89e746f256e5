import { describe, expect, it } from "vitest";
import { boundaryAt } from "../drop/boundary";
import { dropIndex, edgeVelocity, edgeWalker, placeHandles } from "./handlePlan";

const pane = { left: 0, top: 100, right: 800, bottom: 700 };
const size = { width: 48, height: 24 };

describe("where the handles stand", () => {
  it.each([
    ["beside the top right corner when there is room", { left: 100, top: 200, right: 600, bottom: 400 }, false, { top: 200, left: 606, inside: false }],
    ["beside the top left corner in right-to-left text", { left: 100, top: 200, right: 600, bottom: 400 }, true, { top: 200, left: 46, inside: false }],
    ["inside the corner of a table filling the column", { left: 10, top: 200, right: 790, bottom: 400 }, false, { top: 206, left: 736, inside: true }],
    ["inside the visible part of a table wider than the pane", { left: 10, top: 200, right: 1200, bottom: 400 }, false, { top: 206, left: 746, inside: true }],
    ["at the pane's top on a table taller than the pane", { left: 100, top: -900, right: 600, bottom: 1400 }, false, { top: 100, left: 606, inside: false }],
    ["nowhere for a table above the pane", { left: 100, top: 0, right: 600, bottom: 100 }, false, null],
    ["nowhere for a table below the pane", { left: 100, top: 700, right: 600, bottom: 900 }, false, null],
  ])("%s", (_name, block, rtl, expected) => {
    expect(placeHandles(block, pane, size, 6, rtl)).toEqual(expected);
  });
});

describe("walking the pane near its edges", () => {
  const box = { top: 0, bottom: 600 };
  it.each([
    ["outside the bands", 300, 0, 0],
    ["on the top band's inner edge, outside it", 48, 0, 0],
    ["half way into the top band", 24, 0, -650],
    ["at the pane's top", 0, 0, -900],
    ["past the pane's bottom", 650, 0, 900],
    ["boosted after a long stay", 0, 1800, -2250],
    ["half boosted in the bottom band", 576, 1200, 650 * 1.75],
  ])("%s", (_name, y, inBand, speed) => {
    expect(edgeVelocity(y, box, inBand)).toBeCloseTo(speed);
  });

  it("scrolls whole pixels, owes the fraction, caps a late frame and starts afresh after leaving the band", () => {
    const walker = edgeWalker();
    expect(walker.step(0, 600, box)).toBe(0);
    // 900 px/s for 10 ms is 9 px; 5 ms more is 4.5, of which 4 now and the half owed.
    expect(walker.step(10, 600, box)).toBe(9);
    expect(walker.step(15, 600, box)).toBe(4);
    expect(walker.step(20, 600, box)).toBe(5);
    // A frame 500 ms late counts as 50 ms.
    expect(walker.step(520, 600, box)).toBe(45);
    expect(walker.step(530, 300, box)).toBe(0);
    expect(walker.step(531, 600, box)).toBe(0);
  });
});

describe("the index a carried block becomes", () => {
  it.each([
    [2, 2, null],
    [2, 3, null],
    [2, 0, 0],
    [2, 5, 4],
    [0, 2, 1],
  ])("block %i let go at boundary %i", (index, boundary, expected) => {
    expect(dropIndex(index, boundary)).toBe(expected);
  });
});

describe("the boundary under the pointer", () => {
  // Three blocks with gaps between them.
  const boxes = [{ top: 0, bottom: 100 }, { top: 120, bottom: 200 }, { top: 220, bottom: 1220 }];
  it.each([
    ["the upper half of a block: above it", 30, {}, 0],
    ["the lower half: below it", 70, {}, 1],
    ["the gap between two blocks: the one above the next", 110, {}, 1],
    ["below the last block", 2000, {}, 3],
    ["over the carried block: its own boundary", 170, { skip: 1 }, 1],
    ["in the gap under the carried block: still its own", 210, { skip: 1 }, 2],
    ["a block taller than the pane is halved by what is on screen", 400, { view: { top: 300, bottom: 600 } }, 2],
    ["… and its visible lower half is below it", 500, { view: { top: 300, bottom: 600 } }, 3],
  ])("%s", (_name, y, options, expected) => {
    expect(boundaryAt(boxes, y, options)).toBe(expected);
  });
});
