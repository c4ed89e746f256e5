/**
 * The tidy-up of a pasted answer over a 1 MiB answer: every rule of
 * `cleanPaste` in order (sign-off, separators, bullets, emoji, labels,
 * headings, code quotes, blank lines), against remark parsing and writing the
 * same text back in the same run, the least a Markdown-aware rewrite costs.
 * Target: no slower than the peer. Prints "cleanPaste: ours X ms, peer Y ms,
 * ratio Z".
 */
import { remark } from "remark";
import { bench, describe } from "vitest";
import { cleanPaste } from "../src/document/cleanPaste";

const ONE_MIB = 1024 * 1024;

// What an assistant's page gives: bold labels, typed bullets, emoji lists, separators, a listing with curly quotes, runs of blank lines.
function answer(): string {
  const part = [
    "## Overview", "", "**Summary:** the plan has three parts, each with a `“quoted”` name.", "",
    "• first point of the plan", "• second point, a little longer than the first", "", "---", "",
    "### Steps", "", "- ✅ check the inputs", "- 🚀 run the job", "- 📦 pack the result", "",
    "```js", "const name = “value”;", "```", "", "", "", "", "Some closing prose for this section of the answer.", "",
  ].join("\n");
  return part.repeat(Math.ceil(ONE_MIB / part.length)) + "\nI hope this helps!\n";
}

const median = (samples: number[]) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)]!;

function measure(): void {
  const text = answer();
  const ours: number[] = [];
  let cleaned = "";
  for (let round = 0; round < 7; round++) {
    const start = performance.now();
    cleaned = cleanPaste(text, { above: 1 });
    ours.push(performance.now() - start);
  }
  if (cleaned === text || cleaned.includes("I hope this helps")) throw new Error("the rules changed nothing");
  const processor = remark();
  const peers: number[] = [];
  // One round: the peer takes tens of seconds over a mebibyte.
  for (let round = 0; round < 1; round++) {
    const start = performance.now();
    processor.stringify(processor.parse(text));
    peers.push(performance.now() - start);
  }
  const our = median(ours.slice(1));
  const peer = median(peers);
  process.stdout.write(`cleanPaste: ours ${our.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(3)} (${(text.length / ONE_MIB).toFixed(2)} MiB; target ratio at most 1: ${our <= peer ? "met" : "missed"})\n`);
}

describe("cleanPaste", () => {
  bench("cleanPaste over a 1 MiB answer against remark", measure, { iterations: 1, warmupIterations: 0, time: 0 });
});
