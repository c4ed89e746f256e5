import { describe, expect, it } from "vitest";
import { cardWidth, placeCard } from "./placement";

const window = { width: 1000, height: 800 };
const card = { width: 420, height: 200 };

describe("placing the AI card", () => {
  it.each([
    ["under the selection", { left: 100, top: 100, right: 300, bottom: 120 }, false, { left: 100, top: 128 }],
    ["above it near the window's bottom", { left: 100, top: 700, right: 300, bottom: 720 }, false, { left: 100, top: 492 }],
    ["inside the window when there is no room above", { left: 100, top: 100, right: 300, bottom: 700 }, false, { left: 100, top: 592 }],
    ["its right edge at the selection's right when right-to-left", { left: 500, top: 100, right: 900, bottom: 120 }, true, { left: 480, top: 128 }],
    ["8 px from the window's right edge", { left: 900, top: 100, right: 950, bottom: 120 }, false, { left: 572, top: 128 }],
  ])("%s", (_, selection, rtl, expected) => {
    expect(placeCard(selection, card, window, rtl)).toEqual(expected);
  });

  it("is 420 px wide, or the window less 16 px", () => {
    expect([cardWidth(1000), cardWidth(400)]).toEqual([420, 384]);
  });
});
