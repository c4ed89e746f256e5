import { describe, expect, it } from "vitest";
import table from "../../../tests/fixtures/typography/superscripts.json";
import { codePoints } from "../typography/characters";
import { languageRules } from "../typography/languages";
import { superscripts } from "./superscripts";

const french = languageRules("fr")!.superscripts!;

describe("superscripts", () => {
  it("raises the spans the engine raises, for every shared case", () => {
    for (const c of table.cases) {
      const { offsets } = codePoints(c.text);
      const wanted = c.edits.map((e) => ({ from: offsets[e.start], to: offsets[e.end], show: e.text }));
      expect(superscripts(c.text, french), c.text).toEqual(wanted);
    }
  });

  it("shows the numero sign as its letter and an abbreviation as typed", () => {
    expect(superscripts("n°", french)).toEqual([{ from: 1, to: 2, show: "o" }]);
    expect(superscripts("Mme", french)).toEqual([{ from: 1, to: 3, show: "me" }]);
    expect(languageRules("en")!.superscripts).toBeUndefined();
  });
});
