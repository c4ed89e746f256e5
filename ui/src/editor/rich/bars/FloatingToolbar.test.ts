import { describe, expect, it } from "vitest";
import { FLOAT_GAP, floatingSpot, NOMINAL_HEIGHT, type Rect } from "./FloatingToolbar";

const window = { width: 1320, height: 860 };
const line = (top: number): Rect => ({ top, bottom: top + 25, left: 300, right: 420 });

describe("floatingSpot", () => {
  it.each([
    ["room above: above the line", line(300), 0, undefined, 300 - FLOAT_GAP - NOMINAL_HEIGHT],
    ["a heading right above: below the line", line(117), 0, 100, 117 + 25 + FLOAT_GAP],
    ["too near the window's top: below the line", line(30), 0, undefined, 30 + 25 + FLOAT_GAP],
    ["too near the shell's bars: below the line", line(80), 40, undefined, 80 + 25 + FLOAT_GAP],
    ["no room below either: above all the same", line(840), 0, 830, 840 - FLOAT_GAP - NOMINAL_HEIGHT],
  ])("%s", (_, box, covered, ceiling, top) => {
    expect(floatingSpot(box, "selection", 470, covered, window, ceiling)?.top).toBe(top);
  });

  it("shows nothing for a box under the shell's bars", () => {
    expect(floatingSpot(line(20), "selection", 470, 40, window)).toBeNull();
  });
});
