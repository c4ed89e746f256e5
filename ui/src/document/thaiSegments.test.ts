import { afterEach, describe, expect, it, vi } from "vitest";
import table from "../../../tests/fixtures/typography/thai.json";
import { codePoints } from "../typography/characters";
import { resetThaiSegmenter, thaiBreaks, withoutThaiBreaks } from "./thaiSegments";

afterEach(() => {
  vi.restoreAllMocks();
  resetThaiSegmenter();
});

describe("thaiBreaks", () => {
  it("breaks every shared case where the engine does", () => {
    // The front end has no text before a block, so the cases of a run after a word are the engine's alone.
    for (const c of table.cases.filter((c) => !c.preceded)) {
      const { offsets } = codePoints(c.text);
      expect(thaiBreaks(c.text), c.text).toEqual(c.breaks.map((b) => offsets[b]));
    }
  });

  it("breaks only between two Thai characters", () => {
    const text = "ภาษาไทย 123 ภาษาไทยabcภาษาไทย, ภาษาไทย";
    const breaks = thaiBreaks(text);
    expect(breaks.length).toBeGreaterThan(0);
    for (const at of breaks) expect(/[\u0e01-\u0e3a\u0e40-\u0e4e]{2}/.test(text.slice(at - 1, at + 1)), String(at)).toBe(true);
  });

  it("asks for no segmenter without Thai, and answers nothing where the engine has none", () => {
    const made = vi.spyOn(Intl, "Segmenter");
    expect(thaiBreaks("plain text, ๑๒๓")).toEqual([]);
    expect(made).not.toHaveBeenCalled();
    made.mockImplementation(function () {
      throw new Error("no segmenter here");
    });
    expect(thaiBreaks("ภาษาไทย")).toEqual([]);
    expect(thaiBreaks("ภาษาไทย")).toEqual([]);
    expect(made).toHaveBeenCalledTimes(1);
  });
});

describe("withoutThaiBreaks", () => {
  it("drops only the zero-width spaces beside Thai", () => {
    const cases: [string, string][] = [
      ["ภาษา\u200bไทย", "ภาษาไทย"],
      ["ไทย\u200b abc", "ไทย abc"],
      ["abc\u200bไทย", "abcไทย"],
      ["word\u200b next", "word\u200b next"],
      ["ก\u200b\u200bข", "กข"],
      ["no breaks", "no breaks"],
    ];
    for (const [text, copied] of cases) expect(withoutThaiBreaks(text), JSON.stringify(text)).toBe(copied);
  });
});
