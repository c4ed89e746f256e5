import { describe, expect, it } from "vitest";
import { blockIndexAt, locateAnchor, placeInSource, positionInSource } from "./sourceMap";

describe("places between the panes", () => {
  it("gives an offset in the blank lines between two blocks to the block after", () => {
    const blocks = [{ from: 0, to: 5 }, { from: 7, to: 12 }];
    expect([blockIndexAt(blocks, 3), blockIndexAt(blocks, 6), blockIndexAt(blocks, 40), blockIndexAt([], 0)]).toEqual([0, 1, 1, null]);
  });

  it.each([
    ["a table row lands at its line's start, the delimiter row never a row", "| a |\n| - |\n| 1 |\n| 2 |", "table", 19, 18],
    ["a code line lands at its start after the fence", "```\none\ntwo\n```", "code", 10, 8],
    ["text is found again by its context", "Some **bold** words here", "text", 14, 14],
  ] as const)("%s", (_name, text, shape, offset, expected) => {
    expect(positionInSource(text, shape, placeInSource(text, shape, offset))).toBe(expected);
  });

  it("finds a run copied without the source's marks on one side of them", () => {
    const place = { row: 0, line: 0, before: "old wo", after: "rds he", ratio: 0.5 };
    expect(locateAnchor("Some **bold** words here", place)).toBe(16);
    expect(locateAnchor("", place)).toBeNull();
  });

  it("never cuts a surrogate pair in the context", () => {
    const place = placeInSource("ab😀cdefgh", "text", 3);
    expect(place.before).toBe("ab");
    expect(place.after).toBe("😀cdef");
  });
});
