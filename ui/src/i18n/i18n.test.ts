import { afterEach, describe, expect, it } from "vitest";
import { addCatalog, changeLanguage, currentLanguage, registerCatalogLoader } from "./catalog";
import { documentLanguage } from "./document";
import { formatDay, formatDayName, formatMoment, formatNumber, formatShare, setHijri } from "./format";
import { interfaceDirection, languageDirection, resolveLanguage } from "./languages";
import { t, tCount } from "./translate";
import languageCases from "../../../tests/fixtures/languages/interface-language.json";

addCatalog("en", {
  "ui.wordCount": "{{count}} words",
  "ui.lineOf": "Line {{line}} of {{name}}",
  "ui.untitledFile": "Untitled.md",
  "ui.onlyEnglish": "Only in English",
});
addCatalog("de", { "ui.wordCount": "{{count}} Wörter", "ui.lineOf": "Zeile {{line}} von {{name}}" });
addCatalog("ar", { "ui.wordCount": "{{count}} كلمة" });

afterEach(async () => {
  setHijri(false);
  await changeLanguage("en");
});

describe("resolveLanguage", () => {
  // The engine's test reads the same table: both reach the same code.
  it.each(languageCases.cases.map((c) => [c.preference, c.candidates, c.code] as const))(
    "%s with %j gives %s",
    (preference, list, code) => {
      expect(resolveLanguage(preference ?? undefined, list)).toBe(code);
    },
  );

  it("mirrors the right-to-left scripts only", () => {
    expect(interfaceDirection("ar")).toBe("rtl");
    expect(interfaceDirection("he-IL")).toBe("rtl");
    expect(interfaceDirection("en")).toBe("ltr");
  });

  it.each([
    ["ar", "rtl"], ["fa-IR", "rtl"], ["ms-Arab", "rtl"], ["pa_Arab_PK", "rtl"], ["yi", "rtl"],
    ["ms", "ltr"], ["az-Latn", "ltr"], ["ar-Latn", "ltr"], ["en", "ltr"], ["zh-Hans", "ltr"], ["und", "ltr"],
  ])("a document in %s runs %s", (tag, direction) => {
    expect(languageDirection(tag)).toBe(direction);
  });
});

describe("t", () => {
  it("groups counts by language but leaves identifiers alone", async () => {
    expect(t("ui.wordCount", { count: 1024 })).toBe("1,024 words");
    expect(t("ui.lineOf", { line: 1024, name: "a<b>.md" })).toBe("Line 1024 of a<b>.md");
    await changeLanguage("de");
    expect(t("ui.wordCount", { count: 1024 })).toBe("1.024 Wörter");
    expect(t("ui.lineOf", { line: 1024, name: "x" })).toBe("Zeile 1024 von x");
  });

  it("falls back to English, then to the key", async () => {
    await changeLanguage("de");
    expect(t("ui.onlyEnglish")).toBe("Only in English");
    expect(t("ui.nowhere")).toBe("ui.nowhere");
  });

  it("keeps a placeholder without a value and writes nothing for an empty one", () => {
    expect(t("ui.lineOf", { line: 3 })).toBe("Line 3 of {{name}}");
    expect(t("ui.lineOf", { line: 3, name: undefined })).toBe("Line 3 of ");
  });

  it("writes a count in a document's own digits when asked", () => {
    expect(t("ui.wordCount", { count: 12 }, "arab")).toBe("١٢ words");
  });

  // The singular by the interface language's own rule: French reads none in it too.
  it.each([
    ["en", 1, "1 word selected"],
    ["en", 0, "0 words selected"],
    ["en", 2, "2 words selected"],
    ["fr", 0, "0 mot sélectionné"],
    ["fr", 1, "1 mot sélectionné"],
    ["fr", 2, "2 mots sélectionnés"],
  ])("counts things in %s: %i reads %s", async (language, count, text) => {
    await changeLanguage(language);
    expect(tCount("ui.selectedCount", "ui.selectedCountOne", count)).toBe(text);
  });
});

describe("changeLanguage", () => {
  it("mirrors the page for Arabic and back", async () => {
    await changeLanguage("ar");
    expect(document.documentElement.dir).toBe("rtl");
    expect(document.documentElement.lang).toBe("ar");
    await changeLanguage("en");
    expect(document.documentElement.dir).toBe("ltr");
  });

  it("keeps the previous language when a pack fails to load", async () => {
    registerCatalogLoader("ms", () => Promise.reject(new Error("pack unavailable")));
    await expect(changeLanguage("ms")).rejects.toThrow("pack unavailable");
    expect(currentLanguage()).toBe("en");
  });

  it("lets the newest of two overlapping switches win", async () => {
    let finishThai: (catalog: Record<string, string>) => void = () => {};
    registerCatalogLoader("th", () => new Promise((resolve) => (finishThai = resolve)));
    registerCatalogLoader("ko", async () => ({ "ui.wordCount": "{{count}} 단어" }));
    const thai = changeLanguage("th");
    await changeLanguage("ko");
    finishThai({ "ui.wordCount": "{{count}} คำ" });
    await thai;
    expect(currentLanguage()).toBe("ko");
  });
});

describe("formatters", () => {
  it.each([
    [0, ""], [-1, ""], [Number.NaN, ""], [0.004, "<1%"], [0.005, "1%"], [0.125, "13%"],
  ])("formatShare(%f)", (ratio, text) => {
    expect(formatShare(ratio)).toBe(text);
  });

  it("writes numbers in Latin digits unless asked", async () => {
    await changeLanguage("ar");
    expect(formatNumber(1234)).toMatch(/^1.234$/);
    expect(formatNumber(12, { numberingSystem: "arab" })).toBe("١٢");
  });

  const now = new Date(2026, 5, 15, 0, 1).getTime();
  const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m, d, h, min).getTime() / 1000;

  it("names today and yesterday, and the day before by its date", () => {
    expect(formatDayName(at(2026, 5, 14, 23, 59), now)).toBe("Yesterday");
    expect(formatDayName(at(2026, 5, 15), now)).toBe("Today");
    expect(formatMoment(at(2026, 5, 14, 23, 59), now)).toMatch(/^yesterday /);
    expect(formatDayName(at(2026, 5, 10), now)).toBe("June 10");
  });

  it("adds the year only for another year or another calendar", async () => {
    expect(formatDay(at(2026, 8, 27), now)).toBe("September 27");
    expect(formatDay(at(2025, 8, 27), now)).toBe("September 27, 2025");
    await changeLanguage("ar");
    const gregorian = formatDay(at(2026, 8, 27), now);
    setHijri(true);
    const hijri = formatDay(at(2026, 8, 27), now);
    expect(hijri).not.toBe(gregorian);
    expect(hijri).toMatch(/١٤٤٨|1448/);
  });
});

describe("documentLanguage", () => {
  it.each([
    ["zh-TW", null, "zh-Hant"],
    ["zh-CN", null, "zh-Hans"],
    ["de", "und-Latn", "de"],
    ["ja", "und-Latn", "und"],
    ["ja", "und-Hani", "ja"],
    ["ms", "id|ms", "ms"],
    ["de", "id|ms", "id"],
    ["en", "th", "th"],
  ])("a %s interface marks %s as %s", async (ui, found, tag) => {
    addCatalog(ui, {});
    await changeLanguage(ui);
    expect(documentLanguage({ language: found })).toBe(tag);
  });
});
