import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { flatText } from "./flatText";

describe("a document's flat text", () => {
  const long = Array.from({ length: 40_000 }, (_, i) => (i % 7 === 0 ? "" : `line ${i} with words é 漢字 😀`));
  it.each([
    ["empty", [""]],
    ["one line", ["just this"]],
    ["ending in a line break", ["a", "b", ""]],
    ["blank lines only", ["", "", ""]],
    ["long enough for a tree of many leaves", long],
  ])("is the document's text: %s", (_, lines) => {
    const doc = Text.of(lines);
    expect(flatText(doc)).toBe(doc.toString());
    // After an edit, the new document's own text.
    const edited = doc.replace(0, Math.min(3, doc.length), Text.of(["x", "y"]));
    expect(flatText(edited)).toBe(edited.toString());
    expect(flatText(doc)).toBe(doc.toString());
  });
});
