import { describe, expect, it } from "vitest";
import { authorshipFigures, carrySpans, sameSpans, touches } from "./authorship";

const span = { from: 10, to: 20, at: 7 };

describe("AI spans", () => {
  it.each([
    ["an insertion at the start", 10, 10, false],
    ["an insertion at the end", 20, 20, false],
    ["an insertion strictly inside", 15, 15, true],
    ["a deletion ending at the start", 5, 10, false],
    ["a deletion reaching in", 5, 11, true],
    ["a replacement starting at the end", 20, 25, false],
  ])("touches: %s", (_, from, to, expected) => {
    expect(touches(span, from, to)).toBe(expected);
  });

  it.each([
    ["typing at the end keeps the span and leaves the new text outside", [{ from: 20, to: 20, insert: "abc" }], true, [{ from: 10, to: 20, at: 7 }]],
    ["typing at the start moves the span past the new text", [{ from: 10, to: 10, insert: "ab" }], true, [{ from: 12, to: 22, at: 7 }]],
    ["replacing one word inside fades the whole span", [{ from: 12, to: 15, insert: "word" }], true, []],
    ["the writing view's edits move it without fading", [{ from: 12, to: 15, insert: "word" }], false, [{ from: 10, to: 21, at: 7 }]],
    ["an edit before shifts it", [{ from: 0, to: 4, insert: "" }], true, [{ from: 6, to: 16, at: 7 }]],
    ["deleting it whole drops it", [{ from: 5, to: 25, insert: "" }], false, []],
  ])("carrySpans: %s", (_, changes, fade, expected) => {
    expect(carrySpans([span], changes, fade)).toEqual(expected);
  });

  it("compares span lists pairwise", () => {
    expect([sameSpans([span], [{ ...span }]), sameSpans([span], [{ ...span, at: 8 }]), sameSpans([], [span])]).toEqual([true, false, false]);
  });

  it.each([
    ["two of four words", "AI wrote this. Mine too", [{ from: 0, to: 14, at: 1 }], 5, 3, 0.6],
    ["no words gives ratio 0", "abc", [{ from: 0, to: 3, at: 1 }], 0, 1, 0],
    ["a span past the end is cut there", "one two", [{ from: 4, to: 99, at: 1 }], 2, 1, 0.5],
    ["CJK characters count one each", "中文字 x", [{ from: 0, to: 3, at: 1 }], 4, 3, 0.75],
  ])("authorshipFigures: %s", (_, markdown, spans, words, chars, ratio) => {
    const figures = authorshipFigures(markdown, spans, words);
    expect([figures.chars, figures.ratio]).toEqual([chars, ratio]);
  });
});
