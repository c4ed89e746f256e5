import { describe, expect, it } from "vitest";
import table from "../../../tests/fixtures/typography/punctuation.json";
import { codePoints } from "../typography/characters";
import { languageRules } from "../typography/languages";
import { QUOTE_MARKS, address, quoteMarks, typeset, typographic } from "./quotes";

describe("typeset", () => {
  it("draws every shared case as the engine writes it", () => {
    for (const c of table.cases) {
      const marks = quoteMarks(c.lang);
      const options = { inverted: c.inverted };
      const drawn = marks ? typographic(c.text, marks, options) : c.text;
      expect(drawn, `${c.lang} ${JSON.stringify(c.text)}`).toBe(c.typographic);
      if (!marks) continue;
      let taken = 0;
      for (const run of typeset(c.text, marks, options)) {
        expect(run.from >= taken && run.from < run.to && run.to <= c.text.length, `${c.lang} ${c.text}`).toBe(true);
        taken = run.to;
      }
    }
  });

  it("reports UTF-16 offsets, two units for a character beyond the Basic Multilingual Plane", () => {
    const en = quoteMarks("en")!;
    expect(typeset('😀 "a" 𝐱--y', en)).toEqual([
      { from: 3, to: 4, show: "“" },
      { from: 5, to: 6, show: "”" },
      { from: 9, to: 11, show: "–" },
    ]);
  });

  it("shares one set of marks per rules record, and none for languages without quotes", () => {
    expect(quoteMarks("en-AU")).toBe(quoteMarks("en-GB"));
    expect(quoteMarks("pt-BR")).toBe(QUOTE_MARKS.pt);
    expect(quoteMarks("fr")!.spaced).toBe(true);
    expect(quoteMarks("de")!.spaced).toBe(false);
    expect(quoteMarks("fr")!.rules).toBe(languageRules("fr"));
    for (const lang of ["ja", "zh", "th", "nl", ""]) expect(quoteMarks(lang), lang).toBeNull();
    expect(Object.keys(QUOTE_MARKS)).not.toContain("th");
  });

  it("keeps Spanish opening marks off when asked", () => {
    const es = quoteMarks("es")!;
    expect(typographic("Vienes?", es)).toBe("¿Vienes?");
    expect(typographic("Vienes?", es, { inverted: false })).toBe("Vienes?");
  });
});

describe("address", () => {
  it("measures a web or mail address as the engine does", () => {
    const cases: [string, number][] = [
      ["https://x.org/a?b=1.", 19],
      ["www.x.org/(a)).", 13],
      ["mailto:a@b.c,", 12],
      ["ftp://h/a b", 9],
      ["http://a<b", 8],
      ["https://...", 8],
      ["HTTPS://x", 0],
      ["htt", 0],
      ["xhttp://a", 0],
    ];
    for (const [text, length] of cases) expect(address(codePoints(text).chars, 0), text).toBe(length);
    expect(address(codePoints("see www.x.y").chars, 4)).toBe(7);
  });
});
