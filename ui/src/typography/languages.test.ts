import { describe, expect, it } from "vitest";
import rulesTable from "../../../tests/fixtures/typography/language-rules.json";
import marksTable from "../../../tests/fixtures/typography/emphasis-marks.json";
import { collator, emphasisMarks, foldCase, languageRules, languageTags, scriptTags, takesMark, type EmphasisMark } from "./languages";

describe("languageRules", () => {
  it("resolves every tag of the shared table as the engine does", () => {
    for (const c of rulesTable.cases) {
      const got = languageRules(c.tag);
      if ("sameAs" in c) {
        // Tags set alike share one record.
        expect(got, c.tag).toBe(languageRules(c.sameAs!));
        continue;
      }
      if (c.rules === null) {
        expect(got, c.tag).toBeNull();
        continue;
      }
      expect(got, c.tag).not.toBeNull();
      for (const [key, value] of Object.entries(c.rules!)) expect(got![key as keyof typeof got], `${c.tag} ${key}`).toEqual(value);
    }
  });

  it("holds every field of the default, flags included, and is never changed by a caller", () => {
    const th = languageRules("th")!;
    expect(Object.keys(th)).toEqual(expect.arrayContaining(["apostrophe", "dashes", "invertedMarks", "ruby", "vertical", "dayFirst", "digits"]));
    expect(th.invertedMarks).toBe(false);
    expect(() => ((th as { leading: number }).leading = 3)).toThrow();
    expect(languageRules("th")!.leading).toBe(1.2);
  });

  it("reads only ASCII letters as a tag's", () => {
    // The Kelvin sign lower-cases to k, yet no such tag names Korean.
    expect(languageRules("\u212Ao")).toBeNull();
    expect(languageRules("KO")).toBe(languageRules("ko"));
  });

  it("lists the table's languages in its own order, and its script variants", () => {
    expect(languageTags).toEqual(["en", "de", "fr", "es", "pt", "ru", "tr", "id", "ms", "vi", "ar", "fa", "ur", "he", "th", "zh", "ja", "ko"]);
    expect(scriptTags).toEqual(["ms-Arab"]);
    // The engine lists the same tags, in byte order, each script variant after its language.
    expect([...languageTags, ...scriptTags].sort()).toEqual(rulesTable.scripts);
    expect(emphasisMarks.dot![0]).toBe("top: 50%");
  });
});

describe("takesMark", () => {
  it("marks the characters the engine marks, style by style", () => {
    for (const c of marksTable.cases) {
      const marked = [...c.text].flatMap((char, i) => (takesMark(char, c.style as EmphasisMark) ? [i] : []));
      expect(marked, `${c.style} ${c.text}`).toEqual(c.marked);
    }
  });

  it("follows the script property outside the ranges the engine lists", () => {
    // Han of the supplementary planes, a kana of the Kana Supplement and a Hangul jamo.
    expect(takesMark("\u{20B9F}", "dot")).toBe(true);
    expect(takesMark("\u{1B001}", "sesame")).toBe(true);
    expect(takesMark("\u1100", "dotAbove")).toBe(true);
    for (const char of ["A", "1", "。", " "]) for (const mark of ["sesame", "dot", "dotAbove"] as const) expect(takesMark(char, mark)).toBe(false);
  });
});

describe("collator and foldCase", () => {
  it("orders figures by value and letters as the language's dictionary does", () => {
    const cases: [string, string[], string[]][] = [
      ["en", ["file10", "file2", "File1"], ["File1", "file2", "file10"]],
      ["de", ["Zebra", "Äpfel", "Apfel"], ["Apfel", "Äpfel", "Zebra"]],
      ["tr", ["iz", "ız", "uz"], ["ız", "iz", "uz"]],
      ["en_GB", ["b10", "b9"], ["b9", "b10"]],
      ["", ["b10", "b9"], ["b9", "b10"]],
    ];
    for (const [lang, names, sorted] of cases) expect([...names].sort(collator(lang)), lang).toEqual(sorted);
    expect(collator("de")).toBe(collator("de"));
  });

  it("folds by the language's rules", () => {
    expect(foldCase("I İ", "tr")).toBe("ı i");
    expect(foldCase("I")).toBe("i");
    expect(foldCase("ÉCOLE", "en_GB")).toBe("école");
  });
});
