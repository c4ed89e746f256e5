import { beforeEach, describe, expect, it } from "vitest";
import {
  adjustment,
  applyFontMetrics,
  CacheEntry,
  cacheKey,
  localNames,
  metricsCss,
  referenceFace,
  StyleId,
  type FaceMetrics,
  type FaceProbe,
  type Measured,
  type Weight,
} from "./cjkMetrics";
import type { Faces } from "./fonts";

const table: Record<string, Faces> = {
  ko: { bundled: "Pretendard Variable", macOS: ["Apple SD Gothic Neo"], windows: ["Malgun Gothic"] },
  ja: { macOS: ["Hiragino Sans"], windows: ["Yu Gothic UI"], linux: ["Noto Sans CJK JP"] },
  "zh-Hans": { macOS: ["PingFang SC"], windows: ["Microsoft YaHei"] },
  "zh-Hant": { macOS: [], windows: [] },
};

const metrics = (ideograph: number, names: FaceMetrics["names"] = { 400: "x" }): FaceMetrics => ({ names, ideograph, ascent: 88, descent: 12 });

describe("localNames", () => {
  it("tries full and PostScript names, the bare name last for bold", () => {
    expect(localNames("Malgun Gothic", 700)).toEqual([
      "Malgun Gothic Bold", "MalgunGothic-Bold", "Malgun Gothic W7", "MalgunGothic-W7", "Malgun Gothic Semibold", "MalgunGothic-Semibold",
      "Malgun Gothic SemiBold", "MalgunGothic-SemiBold", "Malgun Gothic W6", "MalgunGothic-W6", "Malgun Gothic",
    ]);
    expect(localNames("Malgun Gothic", 400)).toEqual(["Malgun Gothic", "Malgun Gothic Regular", "MalgunGothic-Regular", "Malgun Gothic W3", "MalgunGothic-W3"]);
  });
});

describe("adjustment", () => {
  it("scales by at most 15 % either way and writes short percentages", () => {
    const reference = { names: {}, ideograph: 90, ascent: 88, descent: 12 };
    expect(adjustment(reference, reference)).toEqual({ size: "100%", ascent: "88%", descent: "12%" });
    expect(adjustment(reference, metrics(50)).size).toBe("115%");
    expect(adjustment(reference, metrics(200)).size).toBe("85%");
    expect(adjustment(reference, metrics(87))).toEqual({ size: "103.45%", ascent: "85.07%", descent: "11.6%" });
    expect(adjustment(reference, metrics(90 / 0.975)).size).toBe("97.5%");
  });
});

describe("referenceFace", () => {
  const measured: Measured = { "Apple SD Gothic Neo": null, "Malgun Gothic": metrics(80), "Hiragino Sans": metrics(85), "Noto Serif SC Variable": metrics(91) };

  it("takes the writing font's own face, then the interface language's, then the fixed order", () => {
    expect(referenceFace(table, measured, "zh-Hans", "Noto Serif SC Variable")?.ideograph).toBe(91);
    expect(referenceFace(table, measured, "ja")?.ideograph).toBe(85);
    expect(referenceFace(table, measured, "zh-Hans")?.ideograph).toBe(85);
    expect(referenceFace(table, measured, "ko", "Noto Sans SC Variable")?.ideograph).toBe(80);
    expect(referenceFace(table, {}, "ko")).toBeUndefined();
  });
});

describe("metricsCss", () => {
  it("declares each family from its language's first present face, with sizes when given a reference", () => {
    const measured: Measured = { "Apple SD Gothic Neo": null, "Malgun Gothic": metrics(80, { 400: "Malgun Gothic", 700: "Malgun Gothic Bold" }) };
    const hangul = "U+AC00-D7A3, U+1100-11FF, U+3130-318F, U+FFA0-FFDC";
    expect(metricsCss(table, measured).split("\n")).toEqual([
      expect.stringMatching(/^@font-face\{font-family:"Kavelu Han ko";src:local\("Malgun Gothic"\);font-weight:400;unicode-range:U\+4E00-9FFF, /),
      expect.stringMatching(/^@font-face\{font-family:"Kavelu Han ko";src:local\("Malgun Gothic Bold"\);font-weight:700;unicode-range:/),
      `@font-face{font-family:"Kavelu Hangul";src:local("Malgun Gothic");font-weight:400;unicode-range:${hangul}}`,
      `@font-face{font-family:"Kavelu Hangul";src:local("Malgun Gothic Bold");font-weight:700;unicode-range:${hangul}}`,
      "",
    ]);
    expect(metricsCss(table, measured, metrics(80))).toContain(
      `font-weight:400;size-adjust:100%;ascent-override:88%;descent-override:12%;unicode-range:${hangul}}`,
    );
    expect(metricsCss(table, {})).toBe("");
  });
});

describe("cacheKey", () => {
  it("changes with the platform, the release and the table only", () => {
    expect(cacheKey(table, "other", "0.5.1")).toBe(cacheKey({ ...table }, "other", "0.5.1"));
    expect(cacheKey(table, "other", "0.5.1")).not.toBe(cacheKey(table, "mac", "0.5.1"));
    expect(cacheKey(table, "other", "0.5.1")).not.toBe(cacheKey(table, "other", "0.5.2"));
    expect(JSON.parse(cacheKey(table, "other", "0.5.1"))[2]).toEqual(table);
  });
});

describe("applyFontMetrics", () => {
  // A computer with only Malgun Gothic among the Korean faces and Yu Gothic UI among the Japanese.
  function probe(present: Record<string, number>) {
    const asked: string[] = [];
    const has = (name: string) => Object.keys(present).find((face) => name === face || name === `${face} Bold`);
    const fake: FaceProbe = {
      available: () => true,
      loads: async (name: string, weight: Weight) => {
        asked.push(name);
        const face = has(name);
        return !!face && (weight === 400 ? name === face : name === `${face} Bold`);
      },
      measureLocal: async (name: string) => ({ ideograph: present[name], ascent: 88, descent: 12 }),
      measureFamily: async () => null,
    };
    return { asked, fake };
  }
  const options = (fake: FaceProbe) => ({ probe: fake, table, platform: "other", release: "0.5.1", sizeAdjust: true });

  beforeEach(() => {
    localStorage.clear();
    document.getElementById(StyleId)?.remove();
  });

  it("measures each language's faces up to the first present one and remembers the absent", async () => {
    const { asked, fake } = probe({ "Malgun Gothic": 80, "Yu Gothic UI": 90 });
    expect(await applyFontMetrics("system", "zh-CN", options(fake))).toBe(true);
    const css = document.getElementById(StyleId)?.textContent ?? "";
    expect(css).toContain('"Kavelu Hangul";src:local("Malgun Gothic");font-weight:400;size-adjust:112.5%');
    expect(css).toContain('"Kavelu Han ko";src:local("Malgun Gothic Bold");font-weight:700');
    expect(css).toContain('"Kavelu Kana";src:local("Yu Gothic UI");font-weight:400;size-adjust:100%;');
    const cache = JSON.parse(localStorage.getItem(CacheEntry) ?? "{}");
    expect(cache.key).toBe(cacheKey(table, "other", "0.5.1"));
    expect(cache.faces["Apple SD Gothic Neo"]).toBeNull();
    expect(cache.faces).not.toHaveProperty("Noto Sans CJK JP");
    // An absent face is looked up by its regular names only.
    expect(asked.filter((name) => name.replace(/\s/g, "").startsWith("HiraginoSans"))).toEqual(localNames("Hiragino Sans", 400));

    asked.length = 0;
    expect(await applyFontMetrics("system", "zh-CN", options(fake))).toBe(false);
    expect(asked).toEqual([]);
  });

  it("lets only the later of two quick calls write the style element", async () => {
    const { fake } = probe({ "Malgun Gothic": 80 });
    const first = applyFontMetrics("system", "en", options(fake));
    const second = applyFontMetrics("system", "en", options(fake));
    expect(await first).toBe(false);
    expect(await second).toBe(true);
  });

  it("drops a cache of another key or unreadable text and declares nothing without faces", async () => {
    localStorage.setItem(CacheEntry, "{not json");
    const { fake } = probe({});
    expect(await applyFontMetrics("system", "en", options(fake))).toBe(false);
    expect(document.getElementById(StyleId)).toBeNull();
    localStorage.setItem(CacheEntry, JSON.stringify({ key: "old", faces: { "Malgun Gothic": metrics(80, { 400: "Malgun Gothic" }) } }));
    expect(await applyFontMetrics("system", "en", options(fake))).toBe(false);
  });
});
