import { build, type Rollup } from "vite";
import { describe, expect, it } from "vitest";
import table from "../../../tests/fixtures/typography/hyphenation.json";
import { codePoints } from "./characters";
import { Hyphenator, hyphenator, patternSet, patternSets, ready, softHyphens } from "./hyphenate";

/** Code-point positions of a text as UTF-16 offsets, the editor's positions. */
const utf16 = (text: string, points: number[]) => points.map((p) => codePoints(text).offsets[p]!);

describe("softHyphens", () => {
  it("gives the engine's soft-hyphen points for every shared case", async () => {
    const sets = new Map<string, Hyphenator>();
    for (const c of table.cases) {
      if (!sets.has(c.set)) sets.set(c.set, new Hyphenator(await patternSet(c.set), c.set === "tr"));
      expect(softHyphens(c.text, sets.get(c.set)!), `${c.set} ${c.text}`).toEqual(utf16(c.text, c.points));
    }
  });

  it("counts a later point one unit further for each character beyond the Basic Multilingual Plane before it", async () => {
    const en = new Hyphenator(await patternSet("en-us"), false);
    // The same words behind one-unit characters of the same classes.
    expect(softHyphens("☺ hyphenation xx hyphenation more", en)).toEqual([4, 8, 19, 23]);
    expect(softHyphens("😀 hyphenation 𝐱𝐱 hyphenation more", en)).toEqual([5, 9, 22, 26]);
  });
});

describe("the pattern sets", () => {
  it("are the eight sets, each with its licence", async () => {
    expect(patternSets).toEqual(["de-1996", "en-gb", "en-us", "es", "fr", "pt", "ru", "tr"]);
    for (const name of patternSets) {
      const set = await patternSet(name);
      expect(set.licence && set.notice && set.source && set.patterns, name).toBeTruthy();
    }
    await expect(patternSet("nl")).rejects.toThrow();
  });

  it("are bundled as one lazy chunk each, apart from the module", async () => {
    const built = (await build({
      configFile: false,
      root: `${__dirname}/../..`,
      logLevel: "silent",
      build: { write: false, target: "es2022", rollupOptions: { input: `${__dirname}/hyphenate.ts` } },
    })) as Rollup.RollupOutput;
    const chunks = built.output.filter((o): o is Rollup.OutputChunk => o.type === "chunk");
    const entry = chunks.find((c) => c.isEntry)!;
    expect(entry.moduleIds.some((id) => id.endsWith(".json") && id.includes("generated"))).toBe(false);
    const sets = chunks.filter((c) => c.isDynamicEntry).map((c) => c.moduleIds.map((id) => id.replace(/^.*\//, "")));
    expect(sets.sort()).toEqual(patternSets.map((name) => [`${name}.json`]));
  });

  it("load once per set, on the first ready, and are shared by every tag that names the set", async () => {
    expect(hyphenator("en-AU")).toBeNull();
    const loading = ready("en-GB");
    expect(ready("en-AU")).toBe(loading);
    expect(hyphenator("en-GB")).toBeNull();
    const made = await loading;
    expect(made).toBeInstanceOf(Hyphenator);
    expect(hyphenator("en-AU")).toBe(made);
    expect(hyphenator("en-IE")).toBe(made);
    expect(await ready("en-NZ")).toBe(made);
    expect(hyphenator("en")).toBeNull();
  });

  it("resolve at once to nothing for a language without a set", async () => {
    for (const lang of ["ja", "id", "nl", ""]) {
      let settled = false;
      const answer = ready(lang).then((value) => ((settled = true), value));
      await Promise.resolve();
      expect(settled, lang).toBe(true);
      expect(await answer).toBeNull();
      expect(hyphenator(lang)).toBeNull();
    }
  });

  it("break words as the Turkish set lowers them", async () => {
    const tr = new Hyphenator(await patternSet("tr"), true);
    expect(tr.points("İstanbul")).toEqual(tr.points("istanbul"));
    expect(tr.points("ISTANBUL")).toEqual(tr.points("ıstanbul"));
  });
});
