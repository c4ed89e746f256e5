import { expect, it } from "vitest";
import { escapeSurplusCells } from "./surplusCells";

it.each([
  ["three cells, one surplus", "| a | b | c |", 1, "| a | b \\| c |"],
  ["code span pipe is skipped", "| a | `x|y` | c |", 1, "| a | `x|y` \\| c |"],
  ["unclosed backticks are text", "| a | ``x | c", 1, "| a | ``x \\| c"],
  ["escaped pipe is not a cell", "a \\| b | c | d", 1, "a \\| b | c \\| d"],
  ["quote marks before the opening pipe", "> | a | b |", 1, "> | a \\| b |"],
  ["one cell has nothing to escape", "| a |", 1, null],
  ["two surplus", "a | b | c", 2, "a \\| b \\| c"],
  ["zero is no fix", "a | b", 0, null],
  ["fraction is no fix", "a | b", 1.5, null],
])("%s", (_name, line, surplus, expected) => {
  expect(escapeSurplusCells(line, surplus)).toBe(expected);
});
