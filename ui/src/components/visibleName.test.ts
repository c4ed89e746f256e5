import { describe, expect, it } from "vitest";
import { visibleFirst } from "./visibleName";

describe("visibleFirst", () => {
  it.each([
    ["1.", "Numbered list", "1. Numbered list"],
    ["ab", "Whole word", "ab Whole word"],
    ["B", "Bold", "Bold"],
    ["{ }", "Code block", "Code block"],
    ["↶", "Undo", "Undo"],
    ["Link", "Link", "Link"],
  ])("%s and %s", (shown, label, expected) => expect(visibleFirst(shown, label)).toBe(expected));
});
