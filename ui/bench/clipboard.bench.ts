/**
 * A select-all copy in the writing view of a 0.9 MiB document: both flavours
 * a copy leaves (the rich HTML written from the document model, and the
 * Markdown, the file's own bytes taken through the block map) against pandoc
 * turning the same Markdown into HTML (`pandoc -f commonmark -t html`), in the
 * same run. A copy must finish within its event; the target at this size is
 * under 100 ms. Prints "copy-all: ours X ms, peer Y ms, ratio Z", with the
 * Markdown of a selection from inside the first block to inside the last as
 * a note.
 */
import { execFileSync } from "node:child_process";
import { bench, describe } from "vitest";
import { AllSelection, EditorState } from "@milkdown/kit/prose/state";
import { MarkdownProjection } from "../src/editor/rich/projection";
import { testContext } from "../src/editor/rich/testContext";
import { footnoteIn, type RichContext } from "../src/editor/rich/copy/context";
import { richHtml } from "../src/editor/rich/copy/html";
import { sliceMarkdown, sourceText, splicedText } from "../src/editor/rich/copy/markdown";
import { withoutThaiBreaks } from "../src/editor/rich/copy/scripts";

const TARGET_MS = 100;
const SIZE = 0.9 * 1024 * 1024;

/** Headings, wrapped paragraphs with marks and links, lists, code, tables and quotes, to 0.9 MiB. */
function document(): string {
  const words = ["the", "*writer*", "copies", "**whole**", "sections", "of", "`notes`", "into", "[mail](https://example.com/m)", "and", "chat"];
  const sentence = (i: number, width: number) => {
    let s = "";
    for (let w = i; s.length < width; w++) s += (s ? " " : "") + words[w % words.length];
    return s;
  };
  const blocks: string[] = [];
  let size = 0;
  for (let b = 0; size < SIZE; b++) {
    let block: string;
    if (b % 12 === 0) block = `## Section ${b / 12}`;
    else if (b % 12 === 4) block = Array.from({ length: 10 }, (_, i) => `- ${sentence(b + i, 44)}`).join("\n");
    else if (b % 12 === 6) block = ["```js", ...Array.from({ length: 14 }, (_, i) => `const v${i} = step(${b}, ${i});`), "```"].join("\n");
    else if (b % 12 === 8) block = ["| Name | Count | Note |", "| ---- | ----: | ---- |", ...Array.from({ length: 10 }, (_, i) => `| row ${i} | ${b * i} | ${sentence(i, 24)} |`)].join("\n");
    else if (b % 12 === 10) block = Array.from({ length: 4 }, (_, i) => `> ${sentence(b + i, 60)}`).join("\n");
    else block = Array.from({ length: 9 }, (_, i) => sentence(b * 5 + i, 60)).join("\n");
    blocks.push(block);
    size += block.length + 2;
  }
  return blocks.join("\n\n") + "\n";
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

let printed = false;

async function measure(): Promise<void> {
  if (printed) return;
  printed = true;
  const text = document();
  const ctx = await testContext();
  const projection = new MarkdownProjection(text, ctx);
  const doc = projection.doc;
  const state = EditorState.create({ doc, selection: new AllSelection(doc) });
  const rich: RichContext = {
    alertTitles: { note: "Note", tip: "Tip", important: "Important", warning: "Warning", caution: "Caution" },
    footnote: (label) => footnoteIn(doc, label),
    image: () => undefined,
    diagram: () => undefined,
    katex: null,
  };

  let html = "";
  let markdown: string | null = null;
  const ours: number[] = [];
  const htmlTimes: number[] = [];
  for (let round = 0; round < 7; round++) {
    const start = performance.now();
    const slice = state.selection.content();
    html = withoutThaiBreaks(richHtml(slice, rich).html);
    const middle = performance.now();
    markdown = withoutThaiBreaks(sourceText(state, projection) ?? sliceMarkdown(ctx, slice));
    ours.push(performance.now() - start);
    htmlTimes.push(middle - start);
  }
  if (markdown !== text.replace(/\n$/, "")) throw new Error("the select-all Markdown is not the file's own text");

  // From inside the first block to inside the last: the ends serialized, the whole blocks between the file's own.
  const inner = { from: 3, to: doc.content.size - 3 };
  const spliced: number[] = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    if (splicedText(ctx, doc, inner.from, inner.to, projection) === null) throw new Error("no spliced Markdown for the inner selection");
    spliced.push(performance.now() - start);
  }

  const peers: number[] = [];
  let peerHtml = "";
  for (let round = 0; round < 3; round++) {
    const start = performance.now();
    peerHtml = execFileSync("pandoc", ["-f", "commonmark", "-t", "html"], { input: text, encoding: "utf8", maxBuffer: 64 << 20 });
    peers.push(performance.now() - start);
  }
  const our = median(ours.slice(1));
  const peer = median(peers);
  const note = ` (${(text.length / 1024 / 1024).toFixed(2)} MiB, ${doc.childCount} blocks; rich HTML ${median(htmlTimes.slice(1)).toFixed(2)} ms of it, ${(html.length / 1024).toFixed(0)} KiB against the peer's ${(peerHtml.length / 1024).toFixed(0)} KiB;` +
    ` target under ${TARGET_MS} ms: ${our < TARGET_MS ? "met" : "missed"}; a selection from inside the first block to inside the last ${median(spliced.slice(1)).toFixed(2)} ms)`;
  process.stdout.write(`copy-all: ours ${our.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(3)}${note}\n`);
}

describe("clipboard", () => {
  bench(
    "select-all copy",
    async () => {
      try {
        await measure();
      } catch (error) {
        // The runner keeps a failed case's error to itself.
        process.stderr.write(`clipboard: ${(error as Error).stack ?? String(error)}\n`);
        throw error;
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
