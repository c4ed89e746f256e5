import { describe, expect, it } from "vitest";
import { selectionBands, type BlockCut } from "./bands";

const box = { top: 0, bottom: 40, left: 0, right: 100 };
const lines = [
  { top: 0, bottom: 20, left: 0, right: 100 },
  { top: 20, bottom: 40, left: 0, right: 100 },
];
const cut = (rest: Partial<BlockCut>): BlockCut => ({ box, floor: 40, lines, from: null, to: null, ...rest });
const across = (bands: { left: number; right: number; top: number; bottom: number }[]) => bands.map((b) => [b.left, b.right, b.top, b.bottom]);

describe("the bands of a selection in a right-to-left paragraph", () => {
  it.each<[string, Partial<BlockCut>, number[][]]>([
    ["right to left, on one line: from the start's caret leftwards", { lines: [lines[0]!], from: 80, to: { line: 0, x: 30 }, rtl: true }, [[30, 80, 0, 40]]],
    ["right to left, over two lines: the first line ends at its left, the last starts at its right", { from: 80, to: { line: 1, x: 60 }, rtl: true }, [[0, 80, 0, 20], [60, 100, 20, 40]]],
    ["right to left, from the block's start to a place on its last line", { to: { line: 1, x: 60 }, rtl: true }, [[0, 100, 0, 20], [60, 100, 20, 40]]],
  ])("%s", (_name, rest, expected) => {
    expect(across(selectionBands([cut(rest)]))).toEqual(expected);
  });
});
