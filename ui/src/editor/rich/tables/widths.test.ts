import { describe, expect, it } from "vitest";
import { columnMetric, equalColumnWidths, exact, planColumnWidths, MAX_SHARE, type Cell } from "./widths";
import { dragShift, MIN_DRAG, tableWidths, CELL_PAD } from "./layout";

const cells = (...texts: string[]): Cell[] => texts.map((text) => ({ text, images: 0 }));
const sum = (widths: readonly number[]) => widths.reduce((a, b) => a + b, 0);

describe("what a column asks for", () => {
  it.each([
    ["no cells", [], { weight: 6, token: 0 }],
    ["a header only", cells("Name"), { weight: 4, token: 4, run: "Name" }],
    ["the header is never squeezed below its name", cells("Description", "a", "b"), { weight: 11, token: 11, run: "Description" }],
    ["the 85th percentile of the body, not its longest", cells("H", ...Array(9).fill("ab"), "x".repeat(30)), { weight: 2, token: 30, run: "x".repeat(30) }],
    ["a runaway sentence is capped at 40", cells("H", "word ".repeat(30)), { weight: 40, token: 4, run: "word" }],
    ["wide characters count two and allow a break", cells("表", "中文字符"), { weight: 8, token: 0, run: "" }],
    ["a picture counts ten", [{ text: "", images: 0 }, { text: "x", images: 1 }], { weight: 11, token: 1, run: "x" }],
  ] as [string, Cell[], { weight: number; token: number; run?: string }][])("%s", (_name, column, expected) => {
    expect(columnMetric(column)).toEqual(expected);
  });
});

describe("sharing the width", () => {
  it("gives a yes/no column its floor of 6 characters and the sentence column the rest", () => {
    const metrics = [columnMetric(cells("Sentence", "a long sentence that goes on and on and on for a while")), columnMetric(cells("OK", "yes"))];
    expect(planColumnWidths(metrics, 600, 8)).toEqual([552, 48]);
  });

  it("gives a long middle column of three at most 45% of the width", () => {
    const long = "a paragraph that runs on ".repeat(8);
    const metrics = [columnMetric(cells("Identifier", "12")), columnMetric(cells("Text", long)), columnMetric(cells("Kind", "a short note"))];
    const widths = planColumnWidths(metrics, 1000, 8)!;
    expect(widths[1]).toBe(Math.round(MAX_SHARE * 1000));
    expect(sum(widths)).toBe(1000);
  });

  it.each([
    [[1, 1, 1], 100.4, 100],
    [[3, 7, 11, 2], 777.7, 778],
    [[5, 5, 5, 5, 5, 5, 5], 333, 333],
    [[0, 0], 91, 91],
  ])("adds up to the rounded width for weights %j over %d", (weights, available, total) => {
    const widths = planColumnWidths(weights.map((weight) => ({ weight, token: 0 })), available, 1)!;
    expect(sum(widths)).toBe(total);
    expect(widths.every(Number.isInteger)).toBe(true);
  });

  it("answers none when the floors do not fit, and keeps dragged columns at least at their floor", () => {
    expect(planColumnWidths([{ weight: 10, token: 0 }, { weight: 10, token: 0 }], 90, 8)).toBeNull();
    const widths = planColumnWidths([{ weight: 10, token: 20 }, { weight: 10, token: 0 }], 400, 8, [10, null])!;
    expect(widths[0]).toBe(128);
    expect(sum(widths)).toBe(400);
  });

  it("holds a column open to its longest word's measured width, up to the cap", () => {
    // "Wednesday" counts 9 letters, 72 pixels at 8 a letter; drawn it takes 94.
    const day = { ...columnMetric(cells("Day", "Wednesday")), runPixels: 94 };
    const notes = columnMetric(cells("Note", "a long note of words here ".repeat(6)));
    expect(planColumnWidths([day, notes], 300, 8)![0]).toBe(94);
    expect(planColumnWidths([{ ...day, runPixels: 400 }, notes], 300, 8)![0]).toBe(128);
  });

  it("rounds by handing missing pixels to the largest fractions and taking extra ones from the smallest", () => {
    expect(exact([10.6, 10.3, 10.1], 31)).toEqual([11, 10, 10]);
    expect(exact([10.9, 10.8, 10.1], 31)).toEqual([11, 10, 10]);
  });

  it("shares equally what dragged columns leave", () => {
    expect(equalColumnWidths(3, 300, [100, null, null])).toEqual([100, 100, 100]);
    expect(equalColumnWidths(2, 100, [100, null])).toBeNull();
  });
});

describe("laying a table out", () => {
  const metrics = (count: number) => Array.from({ length: count }, () => ({ weight: 5, token: 3 }));
  it("scrolls sideways with no widths when the columns cannot have 6 characters each", () => {
    expect(tableWidths(metrics(60), 800, 8, true, [])).toBe("overflow");
  });
  it("leaves the browser's layout when automatic widths are off and nothing was dragged", () => {
    expect(tableWidths(metrics(3), 800, 8, false, [])).toBeNull();
    expect(sum(tableWidths(metrics(3), 800, 8, false, [200, null, null]) as number[])).toBe(800);
  });
  it("gives each column its planned width plus its padding", () => {
    const widths = tableWidths(metrics(2), 500, 8, true, []) as number[];
    expect(sum(widths)).toBe(500);
    expect(widths.every((w) => w >= CELL_PAD + 6 * 8)).toBe(true);
  });
  it.each([
    [300, false, 100, 100, 100 - MIN_DRAG],
    [-300, false, 100, 100, MIN_DRAG - 100],
    [20, true, 100, 100, -20],
    [5, false, 100, 100, 5],
  ])("stops a drag of %d px (right to left: %s) at %d px of either neighbour", (dx, rtl, before, after, shift) => {
    expect(dragShift(dx, rtl, before, after)).toBe(shift);
  });
});
