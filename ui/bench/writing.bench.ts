/**
 * The writing view's speed on a 0.95 MiB, 20,000-line, 1,900-block Markdown
 * file: opening it as the window does (each piece opened whole by one of four
 * reading workers, here Node threads running the page's opener: read with
 * carried syntax, checked, built into the editor's document and written back
 * for the check; then the page takes the pieces' documents in and joins
 * them), timed from handing the pieces out to the projection made, against the engine's own parse of the same file (`markdownAst`
 * through the request tool, timed from the request line to its reply); and
 * one keystroke to its commit (a dispatched insertion and `prepare`) against
 * a keystroke in the source view on the same text: what a keystroke costs the
 * real window is bench/writing-window's. Each case prints "name: ours X ms,
 * peer Y ms, ratio Z"; the opening's line also gives its two stages.
 */
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { Worker as Thread } from "node:worker_threads";
import { build } from "vite";
import { bench, describe } from "vitest";
import { EditorState } from "@milkdown/kit/prose/state";
import { createSourceView } from "../src/editor/sourceView";
import { MarkdownProjection } from "../src/editor/rich/projection";
import { ReadingPool } from "../src/editor/rich/readingPool";
import { testContext } from "../src/editor/rich/testContext";

const REQUEST_TOOL = join(__dirname, "../../build/tests/kavelu-request");

/** 1,900 blocks over 20,000 lines, close to 0.95 MiB: headings, paragraphs of hard-wrapped lines, lists and code. */
function document(): string {
  const blocks: string[] = [];
  let lines = 0;
  const word = (i: number) => ["writing", "*view*", "keeps", "bytes", "**exact**", "where", "`code`", "the", "writer", "[link](a.md)"][i % 10];
  const sentence = (i: number, width: number) => {
    let s = "";
    for (let w = i; s.length < width; w++) s += (s ? " " : "") + word(w);
    return s;
  };
  for (let b = 0; b < 1900; b++) {
    if (b % 10 === 0) {
      blocks.push(`## Section ${b / 10}`);
      lines += 1;
    } else if (b % 10 === 5) {
      const body = Array.from({ length: 8 }, (_, i) => `const value${i} = compute(${b}, ${i}); // ${sentence(i, 24)}`);
      blocks.push(["```js", ...body, "```"].join("\n"));
      lines += 10;
    } else if (b % 10 === 7) {
      blocks.push(Array.from({ length: 10 }, (_, i) => `- ${sentence(b + i, 49)}`).join("\n"));
      lines += 10;
    } else {
      const count = b % 3 === 0 ? 11 : 10;
      blocks.push(Array.from({ length: count }, (_, i) => sentence(b * 7 + i, 51)).join("\n"));
      lines += count;
    }
  }
  let text = blocks.join("\n\n") + "\n";
  lines += blocks.length - 1;
  // Pad to 20,000 lines with a closing run of short paragraphs lines in the last block.
  const missing = 20_000 - lines - 1;
  if (missing > 0) text = text.replace(/\n$/, "\n" + Array.from({ length: missing }, (_, i) => sentence(i, 20)).join("\n") + "\n");
  return text;
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const printed = new Set<string>();
function line(name: string, our: number, peer: number, note = ""): void {
  if (printed.has(name)) return;
  printed.add(name);
  console.log(`${name}: ours ${our.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(2)}${note}`);
}
function sourceLine(name: string, our: number, peer: number, note = ""): void {
  if (printed.has(name)) return;
  printed.add(name);
  console.log(`${name}: ours ${our.toFixed(2)} ms, source view ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(2)}${note}`);
}

/** The engine's parse of the file, timed from each request line to its reply, over one running request tool. */
async function engineParse(path: string, rounds: number): Promise<number> {
  const data = mkdtempSync(join(tmpdir(), "kavelu-bench-"));
  const tool = spawn(REQUEST_TOOL, [data], { stdio: ["pipe", "pipe", "inherit"] });
  const replies = createInterface({ input: tool.stdout! })[Symbol.asyncIterator]();
  const ask = async (request: unknown) => {
    tool.stdin!.write(`${JSON.stringify({ request })}\n`);
    const reply = JSON.parse((await replies.next()).value as string);
    if (reply.error) throw new Error(JSON.stringify(reply.error));
    return reply.result ?? reply;
  };
  const opened = await ask({ type: "open", path });
  const id = opened.id ?? opened.info?.id;
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    await ask({ type: "markdownAst", id });
    samples.push(performance.now() - start);
  }
  tool.stdin!.end();
  return median(samples);
}

/**
 * A pool of four reading threads, each running `readingThread.ts` built for
 * Node (the page's reader and writer and their packages in one module), behind the page's
 * worker interface; `done` ends the threads and removes the build.
 */
async function readingThreads(): Promise<{ pool: ReadingPool; done(): void }> {
  const out = mkdtempSync(join(tmpdir(), "kavelu-bench-thread-"));
  await build({
    configFile: false,
    logLevel: "silent",
    build: { ssr: join(__dirname, "readingThread.ts"), outDir: out, emptyOutDir: true, rollupOptions: { output: { entryFileNames: "reader.mjs" } } },
    ssr: { noExternal: true },
  });
  const pool = new ReadingPool(() => {
    const thread = new Thread(join(out, "reader.mjs"));
    const worker = {
      onmessage: null as ((event: { data: unknown }) => void) | null,
      onerror: null as ((event: { message: string; preventDefault(): void }) => void) | null,
      onmessageerror: null,
      postMessage: (message: unknown) => thread.postMessage(message),
      terminate: () => void thread.terminate(),
    };
    thread.on("message", (data) => worker.onmessage?.({ data }));
    thread.on("error", (error) => worker.onerror?.({ message: String(error), preventDefault() {} }));
    return worker as unknown as Worker;
  }, 4);
  return { pool, done: () => (pool.close(), rmSync(out, { recursive: true, force: true })) };
}

describe("writing view", () => {
  bench(
    "open and keystroke in 0.95 MiB, 20,000 lines",
    async () => {
      const text = document();
      const ctx = await testContext();
      const path = join(mkdtempSync(join(tmpdir(), "kavelu-bench-")), "big.md");
      writeFileSync(path, text);

      const threads = await readingThreads();
      const opens: number[] = [];
      const reads: number[] = [];
      const rests: number[] = [];
      let projection!: MarkdownProjection;
      // The first round starts the threads, as the window's first long document starts its workers.
      const open = threads.pool.open.bind(threads.pool);
      let opened = 0;
      threads.pool.open = (...args) => open(...args).finally(() => (opened = performance.now()));
      for (let i = 0; i < 5; i++) {
        const start = performance.now();
        projection = await MarkdownProjection.openOnWorkers(text, ctx, threads.pool)();
        const made = performance.now();
        opens.push(made - start);
        reads.push(opened - start);
        rests.push(made - opened);
      }
      threads.done();
      const peer = await engineParse(path, 5);
      const stages = ` (${(text.length / 1024 / 1024).toFixed(2)} MiB, ${text.split("\n").length - 1} lines, ${projection.doc.childCount} blocks; ` +
        `pieces opened ${median(reads).toFixed(0)} ms on 4 threads, the rest ${median(rests).toFixed(0)} ms)`;
      line("writing-projection", median(opens), peer, stages);

      // A keystroke in the middle of the document to its change for the session.
      let state = EditorState.create({ doc: projection.doc });
      let at = -1;
      projection.doc.forEach((node, offset, index) => {
        if (at < 0 && index >= projection.doc.childCount / 2 && node.type.name === "paragraph") at = offset + 3;
      });
      const strokes: number[] = [];
      for (let i = 0; i < 40; i++) {
        const start = performance.now();
        state = state.apply(state.tr.insertText("x", at + i));
        const prepared = projection.prepare(state.doc);
        prepared?.accept();
        strokes.push(performance.now() - start);
      }
      const parent = window.document.createElement("div");
      parent.style.height = "800px";
      window.document.body.append(parent);
      const source = createSourceView({
        parent, text, kind: "markdown", name: "a.md", path: "/w/a.md", bytes: text.length,
        readOnly: false, wrap: true, lang: "en", mac: false, onChanges: () => {},
      });
      const middle = source.view.state.doc.line(10_000).to;
      const typed: number[] = [];
      for (let i = 0; i < 60; i++) {
        const start = performance.now();
        source.view.dispatch({ changes: { from: middle + i, insert: "x" }, selection: { anchor: middle + i + 1 }, userEvent: "input.type" });
        typed.push(performance.now() - start);
      }
      const ours = median(strokes.slice(5));
      // Only the editor's state and the session's change, in Node: what the window then draws is
      // timed by the writing-window benchmark, which holds the keystroke's target.
      sourceLine("writing-keystroke", ours, median(typed.slice(20)), " (state and session only, no drawing)");
      source.destroy();
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
