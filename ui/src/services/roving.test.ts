import { describe, expect, it } from "vitest";
import { rovingStep, type RovingOptions } from "./roving";

describe("rovingStep", () => {
  const column: RovingOptions = { orientation: "vertical", wrap: true };
  const row: RovingOptions = { orientation: "horizontal" };
  const cases: [string, string, number, number, RovingOptions, number | null][] = [
    ["down", "ArrowDown", 1, 4, column, 2],
    ["down past the end wraps", "ArrowDown", 3, 4, column, 0],
    ["up past the start wraps", "ArrowUp", 0, 4, column, 3],
    ["nothing held yet, forward", "ArrowDown", -1, 4, column, 0],
    ["nothing held yet, backward", "ArrowUp", -1, 4, column, 3],
    ["disabled rows are passed over", "ArrowDown", 0, 4, { ...column, skip: (i) => i === 1 || i === 2 }, 3],
    ["Home and End skip disabled ends", "End", 0, 4, { ...column, skip: (i) => i === 3 }, 2],
    ["Home", "Home", 2, 4, column, 0],
    ["a row holds at its end", "ArrowRight", 3, 4, row, null],
    ["right to left, Left goes forward", "ArrowLeft", 1, 4, { ...row, rtl: true }, 2],
    ["a column ignores the row's arrows", "ArrowRight", 1, 4, column, null],
    ["other keys are not the group's", "Enter", 1, 4, column, null],
    ["an empty group", "ArrowDown", -1, 0, column, null],
  ];
  it.each(cases)("%s", (_name, key, index, count, options, expected) => expect(rovingStep(key, index, count, options)).toBe(expected));
});
