/**
 * The writing view's typography against the engine's on the same text in the
 * same run: the punctuation rules (`typeset`) and the soft-hyphen points
 * (`softHyphens`) over 2 MiB of English and German text, block by block as the
 * writing view asks for them, under Node; the engine's conversion tool runs
 * its `typeset` and `hyphenateText` passes over the same blocks and reports the
 * time of the passes alone. Each side's time is the sum over the blocks of the
 * fastest of three passes over each, so a busy machine weighs on both alike. Prints
 * "typography-ui: ours X MB/s, engine Y MB/s, speed ratio R" (R at 0.3 or more keeps
 * a long block from stalling a keystroke).
 */
import { bench, describe } from "vitest";
import { quoteMarks, typeset } from "../src/document/quotes";
import { ready, softHyphens, type Hyphenator } from "../src/typography/hyphenate";
import { askConversionTool } from "../test/conversionTool";
import { debianParagraphs, displayNames, sampleBlocks } from "../test/typographyCorpus";

const HALF = 1 << 20;
const RUNS = 3;
const TARGET = 0.3;

/** Blocks repeated until they hold `bytes` of UTF-8. */
function repeated(blocks: readonly string[], bytes: number): string[] {
  const out: string[] = [];
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const block = blocks[k % blocks.length]!;
    out.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  return out;
}

// The sum over the blocks of each one's fastest of `runs` passes: the engine's tool
// times its passes the same way, block by block.
function best(blocks: readonly string[], runs: number, pass: (block: string) => number): [number, number] {
  let seconds = 0;
  let total = 0;
  for (const block of blocks) {
    let fastest = Infinity;
    for (let run = 0; run < runs; run++) {
      const started = performance.now();
      const found = pass(block);
      fastest = Math.min(fastest, performance.now() - started);
      if (run === 0) total += found;
    }
    seconds += fastest / 1000;
  }
  return [seconds, total];
}

let printed = false;

describe("typography", () => {
  bench(
    "typeset and softHyphens over 2 MiB of English and German",
    async () => {
      const texts: [string, string[]][] = [
        ["en", repeated(debianParagraphs(HALF), HALF)],
        ["de", repeated([...displayNames("de"), ...sampleBlocks("de")], HALF)],
      ];
      const bytes = texts.reduce((size, [, blocks]) => size + blocks.reduce((s, b) => s + Buffer.byteLength(b) + 2, 0), 0);
      const hyphenators = new Map<string, Hyphenator>();
      for (const [lang] of texts) hyphenators.set(lang, (await ready(lang))!);

      let ourTypeset = 0;
      let ourHyphens = 0;
      let runs = 0;
      let points = 0;
      for (const [lang, blocks] of texts) {
        const marks = quoteMarks(lang)!;
        const hyphenator = hyphenators.get(lang)!;
        const [typesetSeconds, typesetRuns] = best(blocks, RUNS, (block) => typeset(block, marks).length);
        const [hyphenSeconds, hyphenPoints] = best(blocks, RUNS, (block) => softHyphens(block, hyphenator).length);
        ourTypeset += typesetSeconds;
        ourHyphens += hyphenSeconds;
        runs = typesetRuns;
        points = hyphenPoints;
      }

      // The sets are parsed before the timed requests, as ours were loaded above.
      const requests: object[] = texts.map(([lang]) => ({ op: "hyphenateText", lang, text: "warm up" }));
      for (const [lang, blocks] of texts)
        for (const text of blocks) requests.push({ op: "typeset", lang, text, inverted: true, runs: RUNS }, { op: "hyphenateText", lang, text, runs: RUNS });
      const replies = await askConversionTool(requests);
      let engineTypeset = 0;
      let engineHyphens = 0;
      replies.slice(texts.length).forEach((reply, k) => {
        if (k % 2 === 0) engineTypeset += reply.seconds as number;
        else engineHyphens += reply.seconds as number;
      });

      const mb = bytes / (1 << 20);
      const ours = mb / (ourTypeset + ourHyphens);
      const engine = mb / (engineTypeset + engineHyphens);
      const ratio = ours / engine;
      if (printed) return;
      printed = true;
      console.log(
        `typography-ui: ours ${ours.toFixed(1)} MB/s, engine ${engine.toFixed(1)} MB/s, speed ratio ${ratio.toFixed(2)}` +
          ` (typeset ${(mb / ourTypeset).toFixed(1)} against ${(mb / engineTypeset).toFixed(1)} MB/s,` +
          ` softHyphens ${(mb / ourHyphens).toFixed(1)} against ${(mb / engineHyphens).toFixed(1)} MB/s;` +
          ` ${mb.toFixed(2)} MB, ${runs} runs and ${points} points in the last language; target ${TARGET}: ${ratio >= TARGET ? "met" : "missed"})`,
      );
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
