import { describe, expect, it } from "vitest";
import table from "../../../tests/fixtures/typography/ruby.json";
import { codePoints } from "../typography/characters";
import { closing, fitsBase, kanji, rubies, rubyHtml, rubyPlain } from "./ruby";

describe("rubies", () => {
  it("reads every shared case as the engine reads it, in UTF-16 offsets", () => {
    for (const c of table.cases) {
      const { offsets } = codePoints(c.text);
      const wanted = c.rubies.map((r) => ({
        from: offsets[r.from], to: offsets[r.to], baseFrom: offsets[r.base_from], baseTo: offsets[r.base_to], readings: r.readings,
      }));
      expect(rubies(c.text), c.text).toEqual(wanted);
      expect(rubyPlain(c.text), c.text).toBe(c.plain);
    }
  });

  it("writes the HTML an exported page holds", () => {
    const cases: [string, string][] = [
      ["漢字《かんじ》です", "<ruby>漢字<rp>（</rp><rt>かんじ</rt><rp>）</rp></ruby>です"],
      ["{親文字|おや|も|じ}", "<ruby>親<rp>（</rp><rt>おや</rt><rp>）</rp>文<rp>（</rp><rt>も</rt><rp>）</rp>字<rp>（</rp><rt>じ</rt><rp>）</rp></ruby>"],
      ["{𠀋𠀋|ひ|ふ}", "<ruby>𠀋<rp>（</rp><rt>ひ</rt><rp>）</rp>𠀋<rp>（</rp><rt>ふ</rt><rp>）</rp></ruby>"],
      ["a<b & \"c\" ｜《x》", "a&lt;b &amp; &quot;c&quot; 《x》"],
      ["漢字《a&b》", "<ruby>漢字<rp>（</rp><rt>a&amp;b</rt><rp>）</rp></ruby>"],
      ["no ruby <here>", "no ruby &lt;here&gt;"],
    ];
    for (const [text, html] of cases) expect(rubyHtml(text), text).toBe(html);
  });

  it("counts its limits in code points", () => {
    const base = "𝐱".repeat(20);
    expect(rubies(`｜${base}《よ》`)).toEqual([{ from: 0, to: 44, baseFrom: 1, baseTo: 41, readings: ["よ"] }]);
    expect(rubies(`｜${base}𝐱《よ》`)).toEqual([]);
    expect(rubies(`漢《${base}》`)).toEqual([{ from: 0, to: 43, baseFrom: 0, baseTo: 1, readings: [base] }]);
    expect(rubies(`漢《${base}𝐱》`)).toEqual([]);
  });

  it("finds a closing character within the longest length", () => {
    const chars = codePoints("ab《c").chars;
    expect(closing(chars, 0, 0x300a, fitsBase, 20)).toBe(2);
    expect(closing(chars, 0, 0x300a, fitsBase, 1)).toBe(-1);
    expect(closing(chars, 2, 0x300a, fitsBase, 20)).toBe(-1);
    expect(kanji("漢")).toBe(true);
    expect(kanji("か")).toBe(false);
    expect(kanji(undefined)).toBe(false);
  });
});
