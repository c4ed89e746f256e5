/**
 * The writing view's typography and the engine's, on real text: the front
 * end's modules, bundled by esbuild and run by plain Node, and the engine's
 * conversion tool read the same corpus (Debian's documentation in English and
 * French; ICU's locale names and the onboarding letters in German, French, Spanish,
 * Portuguese, Russian, Turkish, Japanese with ruby written in, and Thai) and
 * must give the same typographic text, soft-hyphen points, raised spans,
 * rubies and Thai breaks, position for position; so must blocks mixed at
 * random from the pieces the rules react to. The language records must be the
 * engine's for every tag of the table.
 */
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build } from "esbuild";
import { afterAll, beforeAll, expect, it } from "vitest";
import languageTable from "../data/languages.json";
import rulesFixture from "../../tests/fixtures/typography/language-rules.json";
import { codePoints } from "../src/typography/characters";
import { askConversionTool } from "./conversionTool";
import { FIGURE_PIECES, debianParagraphs, displayNames, frenchProse, mixedBlocks, sampleBlocks, withRubies } from "./typographyCorpus";

interface Block {
  lang: string;
  text: string;
}

interface Answers {
  typographic: string;
  softHyphens: number[];
  superscripts: { from: number; to: number; show: string }[];
  rubies: { from: number; to: number; baseFrom: number; baseTo: number; readings: string[] }[];
  rubyPlain: string;
  thaiBreaks: number[];
}

type Reply = Record<string, unknown>;
type Edit = { start: number; end: number; text: string };
type EngineRuby = { from: number; to: number; base_from: number; base_to: number; readings: string[] };

const folder = mkdtempSync(join(tmpdir(), "kavelu-typography-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

function corpus(): Block[] {
  const blocks: Block[] = [];
  const add = (lang: string, texts: readonly string[]) => blocks.push(...texts.map((text) => ({ lang, text })));
  const english = debianParagraphs(160_000);
  add("en", english);
  add("en-GB", english.slice(0, 400));
  const others: [string, string][] = [["de", "de"], ["fr", "fr"], ["es", "es"], ["pt", "pt-BR"], ["ru", "ru"], ["tr", "tr"], ["th", "th"]];
  for (const [lang, sample] of others) add(lang, [...displayNames(lang), ...sampleBlocks(sample)]);
  add("fr", frenchProse(120_000));
  add("ja", withRubies([...displayNames("ja"), ...sampleBlocks("ja")]));
  // And text no writer types, made to meet every rule at once.
  const mixed = ["en", "en-GB", "de", "de-CH", "fr", "fr-CA", "es", "pt", "ru", "he", "tr", "ja", "th"];
  mixedBlocks(2_600, 2026).forEach((text, k) => blocks.push({ lang: mixed[k % mixed.length]!, text }));
  mixedBlocks(1_000, 7, FIGURE_PIECES).forEach((text, k) => blocks.push({ lang: k % 2 ? "ru" : "de", text }));
  return blocks;
}

/** Every tag the table can resolve differently, and the shared table's odd ones. */
function rulesTags(): string[] {
  const tags = new Set<string>(rulesFixture.cases.map((c) => c.tag));
  for (const [lang, entry] of Object.entries(languageTable.languages) as [string, { regions?: object; scripts?: object }][]) {
    tags.add(lang);
    for (const region of Object.keys(entry.regions ?? {})) tags.add(`${lang}-${region}`).add(`${lang}-${region.toLowerCase()}-u-nu-thai`);
    for (const script of Object.keys(entry.scripts ?? {})) tags.add(`${lang}-${script}`).add(`${lang}-${script.toUpperCase()}-XX`);
  }
  return [...tags];
}

let blocks: Block[];
let ours: { rules: Record<string, unknown>; blocks: Answers[] };
let engine: Reply[];
let engineRules: Reply[];
let tags: string[];

beforeAll(async () => {
  blocks = corpus();
  tags = rulesTags();
  const bundle = join(folder, "typography.mjs");
  await build({
    entryPoints: [join(__dirname, "typographyRun.ts")],
    bundle: true,
    platform: "node",
    format: "esm",
    loader: { ".json": "json" },
    outfile: bundle,
    logLevel: "error",
  });
  const input = JSON.stringify({ rulesTags: tags, blocks });
  ours = JSON.parse(execFileSync(process.execPath, [bundle], { input, encoding: "utf8", maxBuffer: 256 << 20 }));
  const requests = blocks.flatMap(({ lang, text }) => [
    { op: "typeset", lang, text, inverted: true },
    { op: "hyphenateText", lang, text },
    { op: "superscripts", lang, text },
    { op: "ruby", text },
    { op: "thaiBreaks", text, preceded: false },
  ]);
  const replies = await askConversionTool([...tags.map((lang) => ({ op: "rules", lang })), ...requests]);
  engineRules = replies.slice(0, tags.length);
  engine = replies.slice(tags.length);
  // Beside the rest of the suite on a busy machine the two runs take a while.
}, 120_000);

it("reads a corpus of every language", () => {
  const count = (lang: string) => blocks.filter((b) => b.lang === lang).length;
  for (const lang of ["en", "de", "fr", "es", "pt", "ru", "tr", "ja", "th"]) expect(count(lang), lang).toBeGreaterThan(40);
  expect(blocks.reduce((size, b) => size + b.text.length, 0)).toBeGreaterThan(300_000);
});

it("resolves every tag to the engine's record", () => {
  tags.forEach((tag, k) => expect(ours.rules[tag], tag).toEqual(engineRules[k]!.rules));
});

it("draws, breaks, raises and reads every block where the engine does", () => {
  const differences: string[] = [];
  let drawn = 0;
  let points = 0;
  let raised = 0;
  let read = 0;
  let thai = 0;
  blocks.forEach((block, k) => {
    const { offsets } = codePoints(block.text);
    const at = (p: number) => offsets[p]!;
    const [typeset, hyphens, superscripts, ruby, breaks] = engine.slice(5 * k, 5 * k + 5) as Reply[];
    const theirs: Answers = {
      typographic: typeset!.text as string,
      softHyphens: (hyphens!.points as number[]).map(at),
      superscripts: (superscripts!.edits as Edit[]).map((e) => ({ from: at(e.start), to: at(e.end), show: e.text })),
      rubies: (ruby!.rubies as EngineRuby[]).map((r) => ({
        from: at(r.from), to: at(r.to), baseFrom: at(r.base_from), baseTo: at(r.base_to), readings: r.readings,
      })),
      rubyPlain: ruby!.plain as string,
      thaiBreaks: (breaks!.breaks as number[]).map(at),
    };
    const mine = ours.blocks[k]!;
    for (const key of Object.keys(theirs) as (keyof Answers)[])
      if (JSON.stringify(mine[key]) !== JSON.stringify(theirs[key]))
        differences.push(`${block.lang} ${key} of ${JSON.stringify(block.text.slice(0, 120))}: ours ${JSON.stringify(mine[key]).slice(0, 300)}, engine ${JSON.stringify(theirs[key]).slice(0, 300)}`);
    if (theirs.typographic !== block.text) drawn++;
    points += theirs.softHyphens.length;
    raised += theirs.superscripts.length;
    read += theirs.rubies.length;
    thai += theirs.thaiBreaks.length;
  });
  expect(differences.slice(0, 10), `${differences.length} differences`).toEqual([]);
  // The corpus exercises every rule, so agreement is not agreement on nothing.
  expect(drawn).toBeGreaterThan(500);
  expect(points).toBeGreaterThan(10_000);
  expect(raised).toBeGreaterThan(0);
  expect(read).toBeGreaterThan(500);
  expect(thai).toBeGreaterThan(1_000);
});
