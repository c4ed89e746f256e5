import { describe, expect, it } from "vitest";
import { safeUrl } from "../address";
import { offeredHeadings } from "./LinkDialog";
import { linkBarSpot } from "./LinkBar";

describe("the address check", () => {
  it.each([
    ["https://example.com/a", true],
    ["notes.md#intro", true],
    ["#intro", true],
    ["mailto:someone@example.com", true],
    ["", false],
    ["   ", false],
    ["javascript:alert(1)", false],
    ["JavaScript:alert(1)", false],
    ["  \u0001javascript:alert(1)", false],
    ["vbscript:msgbox", false],
    ["data:text/html,<script>", false],
    ["java\tscript:alert(1)", false],
    ["https://example.com/\u0000", false],
  ])("%j passes: %s", (address, passes) => {
    expect(safeUrl(address)).toBe(passes);
  });
});

describe("the headings the link dialog offers", () => {
  const headings = [
    { position: 0, level: 1, text: "Introduction", anchor: "introduction" },
    { position: 20, level: 2, text: "İstanbul notes", anchor: "i̇stanbul-notes" },
    { position: 40, level: 2, text: "Results", anchor: "results" },
  ];
  it.each([
    ["", "en", ["introduction", "i̇stanbul-notes", "results"]],
    ["#res", "en", ["results"]],
    ["#INTRO", "en", ["introduction"]],
    ["#istanbul", "tr", ["i̇stanbul-notes"]],
    ["notes.md", "en", []],
  ])("for %j in %s", (address, lang, anchors) => {
    expect(offeredHeadings(headings, address, lang).map((h) => h.anchor)).toEqual(anchors);
  });
});

describe("where the link bar hangs", () => {
  it.each([
    ["above the line, as the selection bar hangs", { top: 300, bottom: 320, left: 50, right: 120 }, 40, { top: 266, left: 50, end: null }],
    ["under the line right under the pane's top", { top: 60, bottom: 80, left: 50, right: 120 }, 40, { top: 85, left: 50, end: null }],
    ["nowhere for a line under the shell's bars", { top: 10, bottom: 30, left: 50, right: 120 }, 40, null],
  ])("%s", (_name, box, covered, spot) => {
    expect(linkBarSpot(box, covered, 40, false)).toEqual(spot);
  });
});
