import { describe, expect, it } from "vitest";
import { thumbFor } from "./scrollbar";

describe("thumbFor", () => {
  it.each([
    ["nothing to scroll within a pixel", 100.5, 100, 0, 100, null],
    ["no track", 200, 100, 0, 0, null],
    ["half visible at the top", 200, 100, 0, 100, { offset: 0, length: 50 }],
    ["half visible at the end", 200, 100, 100, 100, { offset: 50, length: 50 }],
    ["a long document keeps the minimum", 10000, 100, 0, 100, { offset: 0, length: 24 }],
    ["a long document at its end reaches the track's end", 10000, 100, 9900, 100, { offset: 76, length: 24 }],
    ["overscroll past the top stays at the top", 200, 100, -30, 100, { offset: 0, length: 50 }],
    ["overscroll past the end stays at the end", 200, 100, 130, 100, { offset: 50, length: 50 }],
  ])("%s", (_name, content, visible, offset, track, thumb) => {
    expect(thumbFor(content, visible, offset, track)).toEqual(thumb);
  });
});
