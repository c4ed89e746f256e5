import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

import { anchor, anchors } from "./headings";

// The engine's exported pages read the same table, so a link that works on screen
// lands on the same heading in the page.
const table = JSON.parse(readFileSync(resolve(__dirname, "../../../tests/fixtures/conversion/slugs.json"), "utf8")) as {
  slugs: { text: string; slug: string }[];
  sequences: { texts: string[]; slugs: string[] }[];
};

describe("heading anchors agree with the engine's", () => {
  it.each(table.slugs)("anchor of $text", ({ text, slug }) => {
    expect(anchor(text)).toBe(slug);
  });
  it.each(table.sequences)("anchors of $texts", ({ texts, slugs }) => {
    expect(anchors(texts)).toEqual(slugs);
  });
});
