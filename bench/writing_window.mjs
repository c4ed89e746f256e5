// The writing view measured in the real window: the program is started under Xvfb through
// WebKitWebDriver (the end-to-end harness's way) with one generated Markdown file of
// headings, hard-wrapped paragraphs, lists and code blocks, at 5 KiB, 100 KiB, 500 KiB and
// just under 1 MiB. For each size and each view it reads, from the program's start:
//   first  the first screen of the view's text drawn in the window,
//   last   the file's last line in the view's document (what find, the outline, counts
//          and saving read),
// and then a keystroke's time to its painted frame: 30 keys (`insertText` in the page) in
// the middle of the document, each sent at the start of a frame and timed to the end of
// that frame's rendering, a typist's pace apart. Beside it, timed the same way in the same
// window after the keys, the renderer's floor on this machine: a frame with no key (what a
// frame costs when nothing changed) and a frame that redraws one character of a small box
// outside the text (the least a painted frame costs), so the keystroke's figure can be read
// against them. The peer is the source view on the same file in the same run (the
// settings' view mode "source"), its starts taking turns with the writing view's. Prints a
// table and one line per figure: "name: ours X ms, source view Y ms, ratio Z"; the
// keystroke's frame also in its stages (the page's typing, the editor's handling of the
// change, the rendering after it).
//
// KAVELU_BENCH_QUICK=1 runs each case once and the 1 MiB file only; KAVELU_BENCH_RUNS sets
// the runs per case (default 3, the median is printed).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { isolatedEnvironment, sleep, startProgram, waitFor } from "../tests/e2e/harness.mjs";
import { homeFrom, median, TEMPLATE_MARK, templateHome } from "./window_homes.mjs";

const quick = process.env.KAVELU_BENCH_QUICK === "1";
const runs = Number(process.env.KAVELU_BENCH_RUNS ?? (quick ? 1 : 3));
const SIZES = quick ? [["1 MiB", 1_040_000]] : [["5 KiB", 5 * 1024], ["100 KiB", 100 * 1024], ["500 KiB", 500 * 1024], ["1 MiB", 1_040_000]];
const KEYS = 30;
const WARM_KEYS = 5;
const KEY_GAP_MS = 120;
const TIMEOUT_MS = 120000;

/** Markdown of about `size` UTF-16 units: headings, hard-wrapped paragraphs, lists and code, under the writing view's block limit. */
export function documentOf(size) {
  const words = ["writing", "*view*", "keeps", "bytes", "**exact**", "where", "`code`", "the", "writer", "[link](a.md)", "draws", "every"];
  const sentence = (i, width) => {
    let s = "";
    for (let w = i; s.length < width; w++) s += (s ? " " : "") + words[w % words.length];
    return s;
  };
  const blocks = [];
  let length = 0;
  for (let b = 0; length < size; b++) {
    let block;
    if (b % 10 === 0) block = `## Section ${b / 10}`;
    else if (b % 10 === 5) block = ["```js", ...Array.from({ length: 8 }, (_, i) => `const value${i} = compute(${b}, ${i}); // ${sentence(i + b, 24)}`), "```"].join("\n");
    else if (b % 10 === 7) block = Array.from({ length: 10 }, (_, i) => `- ${sentence(b + i, 49)}`).join("\n");
    else block = Array.from({ length: b % 3 === 0 ? 12 : 11 }, (_, i) => sentence(b * 7 + i, 56)).join("\n");
    blocks.push(block);
    length += block.length + 2;
  }
  blocks.push(`The last line of the file, block ${blocks.length}.`);
  return blocks.join("\n\n") + "\n";
}

// Started in the page as early as the driver can reach it: every frame it looks for the
// view's first screen of text and for the last line in its document, and keeps both as
// wall-clock milliseconds in the page, where the driver reads them.
const WATCH = `
const [mode, firstText, lastText] = arguments;
if (window.__windowBench) return;
const seen = (window.__windowBench = { first: null, last: null });
const now = () => performance.timeOrigin + performance.now();
const inViewport = (element) => {
  const r = element.getBoundingClientRect();
  return r.height > 0 && r.bottom > 0 && r.top < innerHeight;
};
const writingDom = () => document.querySelector(".writing-container:not([hidden]) .ProseMirror");
const sourceView = () => {
  const content = document.querySelector(".source-pane:not([hidden]) .cm-content");
  return content?.cmTile?.root?.view ?? null;
};
const firstScreen = () => {
  if (mode === "writing") {
    const dom = writingDom();
    const heading = dom && [...dom.querySelectorAll(":scope > *")].slice(0, 3).find((n) => n.textContent.includes(firstText));
    return !!heading && inViewport(heading);
  }
  const line = [...document.querySelectorAll(".source-pane:not([hidden]) .cm-line")].slice(0, 3).find((n) => n.textContent.includes(firstText));
  return !!line && inViewport(line);
};
const lastLine = () => {
  if (mode === "writing") {
    const doc = writingDom()?.pmViewDesc?.node;
    return !!doc && doc.childCount > 0 && doc.lastChild.textContent.includes(lastText);
  }
  const doc = sourceView()?.state.doc;
  return !!doc && doc.lines > 1 && doc.line(doc.lines - 1).text.includes(lastText);
};
const tick = () => {
  if (seen.first === null && firstScreen()) seen.first = now();
  if (seen.last === null && lastLine()) seen.last = now();
  if (seen.first === null || seen.last === null) requestAnimationFrame(tick);
};
tick();`;

// Puts the caret in the middle of the document: gives the text the focus where it is (a
// focus that scrolled would take the view to its caret at the top, and the writing view
// would draw the middle anew as boxes, taking the text the caret was to land in with it),
// scrolls to the middle, takes the paragraph (or source line) nearest the middle of the
// pane and lands three characters into its text.
const CARET = `
const done = arguments[arguments.length - 1];
const [mode] = arguments;
const frames = (n) => new Promise((go) => { const step = () => (n-- <= 0 ? go() : requestAnimationFrame(step)); step(); });
(async () => {
  const scroller = mode === "writing" ? document.querySelector(".writing-container:not([hidden]) .writing-scroll") : document.querySelector(".source-pane:not([hidden]) .cm-scroller");
  (mode === "writing" ? document.querySelector(".writing-container .ProseMirror") : document.querySelector(".source-pane .cm-content")).focus({ preventScroll: true });
  await frames(2);
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
  await frames(10);
  await new Promise((go) => setTimeout(go, 300));
  await frames(5);
  const box = scroller.getBoundingClientRect();
  const candidates = mode === "writing"
    ? [...document.querySelectorAll(".writing-container:not([hidden]) .ProseMirror > p:not(.writing-stand-in)")]
    : [...document.querySelectorAll(".source-pane:not([hidden]) .cm-line")].filter((line) => /^[a-z]/.test(line.textContent));
  const middle = box.top + box.height / 2;
  const target = candidates.filter((n) => n.getBoundingClientRect().height > 0)
    .sort((a, b) => Math.abs(a.getBoundingClientRect().top - middle) - Math.abs(b.getBoundingClientRect().top - middle))[0];
  if (!target) return done(null);
  const label = target.textContent.slice(0, 40);
  const walker = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
  const text = walker.nextNode();
  window.getSelection().collapse(text, Math.min(3, text.length));
  await frames(5);
  await new Promise((go) => setTimeout(go, 200));
  done(label);
})();`;

// Types KEYS + WARM keys: each key goes in at the start of a frame (a frame callback) and is
// timed to the end of that frame's rendering (a task posted from the callback runs once the
// frame is drawn), then the typist waits before the next. Each key's frame is also cut into
// its stages: the page's own typing (the command's return), the editor's handling of the
// change it made (the microtasks the change queued, which run before one queued after the
// command), and the rest of the frame (style, layout, paint and the tasks before the frame's end).
const TYPE = `
const done = arguments[arguments.length - 1];
const [count, gap] = arguments;
const channel = new MessageChannel();
const samples = [];
const one = () => new Promise((go) => requestAnimationFrame(() => {
  const start = performance.now();
  let typed = 0;
  let handled = 0;
  channel.port2.onmessage = () => go({ frame: performance.now() - start, typed, handled });
  document.execCommand("insertText", false, "x");
  typed = performance.now() - start;
  queueMicrotask(() => (handled = performance.now() - start));
  channel.port1.postMessage(0);
}));
(async () => {
  for (let i = 0; i < count; i++) {
    samples.push(await one());
    await new Promise((go) => setTimeout(go, gap));
  }
  done(samples);
})();`;

// The renderer's floor, timed as a key is: KEYS frames with nothing to do, then as many
// that each change one character of a small box fixed over the window, a typist's pace apart.
const FLOOR = `
const done = arguments[arguments.length - 1];
const [count, gap] = arguments;
const channel = new MessageChannel();
const box = document.createElement("div");
box.style.cssText = "position:fixed;right:4px;bottom:4px;z-index:2147483647;font:12px sans-serif;pointer-events:none";
box.textContent = "0";
document.body.append(box);
const one = (change) => new Promise((go) => requestAnimationFrame(() => {
  const start = performance.now();
  channel.port2.onmessage = () => go(performance.now() - start);
  if (change) box.textContent = box.textContent === "0" ? "1" : "0";
  channel.port1.postMessage(0);
}));
(async () => {
  const empty = [];
  const repaint = [];
  for (let i = 0; i < count; i++) {
    empty.push(await one(false));
    await new Promise((go) => setTimeout(go, gap));
  }
  for (let i = 0; i < count; i++) {
    repaint.push(await one(true));
    await new Promise((go) => setTimeout(go, gap));
  }
  box.remove();
  done({ empty, repaint });
})();`;

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

/** One start of the program on `path` in `mode`: the times from its start, then the keys. */
async function runOnce(template, path, mode, firstText, lastText) {
  const environment = homeFrom(template);
  const started = Date.now();
  const app = await startProgram({ args: [path], environment });
  try {
    await waitFor(() => app.evaluate("return typeof window.__KAVELU__ === 'object';"), "the page", TIMEOUT_MS, { intervalMs: 20, ignoreErrors: true });
    await app.session.setTimeouts({ script: TIMEOUT_MS });
    // Without the template's storage the page would measure the faces again, as on a first start.
    if (!(await app.evaluate(`return localStorage.getItem(arguments[0]) === "kept";`, [TEMPLATE_MARK])))
      throw new Error("the run did not start with the template's stored page data");
    const seen = await waitFor(async () => {
      await app.evaluate(WATCH, [mode, firstText, lastText]);
      const times = await app.evaluate("return window.__windowBench;");
      return times?.first && times?.last ? times : null;
    }, `the ${mode} view's first screen and last line`, TIMEOUT_MS, { intervalMs: 100, ignoreErrors: true });
    const landed = await app.session.executeAsync(CARET, [mode]);
    if (!landed) throw new Error(`no paragraph for the caret in the ${mode} view`);
    const typed = (await app.session.executeAsync(TYPE, [KEYS + WARM_KEYS, KEY_GAP_MS])).slice(WARM_KEYS);
    const keys = typed.map((key) => key.frame);
    const stages = { typing: typed.map((key) => key.typed), handling: typed.map((key) => key.handled - key.typed), rendering: typed.map((key) => key.frame - key.handled) };
    // Where the keys landed, as a share of the text: they are to be in the middle of the document.
    const landedAt = await app.evaluate(
      `const text = ${mode === "writing"
        ? `document.querySelector(".writing-container .ProseMirror").pmViewDesc.node.textContent`
        : `document.querySelector(".source-pane .cm-content").cmTile.root.view.state.doc.toString()`};
       const at = text.indexOf("x".repeat(arguments[0]));
       return at < 0 ? null : at / text.length;`,
      [KEYS + WARM_KEYS],
    );
    if (landedAt === null) throw new Error(`the typed keys did not land in the ${mode} view`);
    if (landedAt < 0.25 || landedAt > 0.75) throw new Error(`the typed keys landed ${(landedAt * 100).toFixed(0)}% into the ${mode} view's text, not in its middle`);
    const floor = await app.session.executeAsync(FLOOR, [KEYS, KEY_GAP_MS]);
    return { first: seen.first - started, last: seen.last - started, keys, stages, ...floor };
  } catch (error) {
    console.error(`writing-window: the ${mode} run failed: ${error.message}\n${app.driverLog().slice(-3000)}`);
    throw error;
  } finally {
    await app.close();
    await waitFor(() => app.processes().length === 0, "the program's end", 20000).catch(() => undefined);
  }
}

const folder = join(isolatedEnvironment().home, "documents");
mkdirSync(folder, { recursive: true });
const templates = { writing: await templateHome("writing"), source: await templateHome("source") };
const table = [];
const lines = [];
const ms = (value) => `${value.toFixed(0)} ms`;
for (const [label, size] of SIZES) {
  const text = documentOf(size);
  const path = join(folder, `chapter-${size}.md`);
  writeFileSync(path, text);
  const lastText = text.trimEnd().split("\n").pop();
  // The two views run in pairs, the first of a pair taking turns, so a machine that slows down
  // or speeds up over the run weighs on both alike.
  const samples = {};
  for (const mode of ["writing", "source"]) {
    samples[mode] = { firsts: [], lasts: [], keys: [], empty: [], repaint: [], stages: { typing: [], handling: [], rendering: [] } };
  }
  for (let i = 0; i < runs; i++) {
    for (const mode of i % 2 === 0 ? ["writing", "source"] : ["source", "writing"]) {
      const into = samples[mode];
      // A run whose driver session is lost (a loaded machine) is run again, once.
      const run = await runOnce(templates[mode], path, mode, "Section 0", lastText).catch(() => runOnce(templates[mode], path, mode, "Section 0", lastText));
      console.error(`writing-window: ${label} ${mode} run ${i + 1}: first ${run.first.toFixed(0)} ms, last ${run.last.toFixed(0)} ms, key median ${median(run.keys).toFixed(1)} ms`);
      into.firsts.push(run.first);
      into.lasts.push(run.last);
      into.keys.push(...run.keys);
      into.empty.push(...run.empty);
      into.repaint.push(...run.repaint);
      for (const stage of Object.keys(into.stages)) into.stages[stage].push(...run.stages[stage]);
      await sleep(500);
    }
  }
  const figures = (values) => ({ median: median(values), p90: percentile(values, 90) });
  const result = {};
  for (const [mode, { firsts, lasts, keys, empty, repaint, stages }] of Object.entries(samples)) {
    result[mode] = { first: median(firsts), last: median(lasts), key: median(keys), key90: percentile(keys, 90), empty: figures(empty), repaint: figures(repaint), stages: Object.fromEntries(Object.entries(stages).map(([stage, values]) => [stage, { mean: mean(values), p90: percentile(values, 90) }])) };
  }
  const { writing: w, source: s } = result;
  const pair = (a, b) => `${a.toFixed(1)} / ${b.toFixed(1)} ms`;
  table.push([
    label, ms(w.first), ms(s.first), ms(w.last), ms(s.last), pair(w.key, w.key90), pair(s.key, s.key90),
    pair(w.empty.median, w.empty.p90), pair(s.empty.median, s.empty.p90), pair(w.repaint.median, w.repaint.p90), pair(s.repaint.median, s.repaint.p90),
  ]);
  const tag = label.replace(/ /g, "");
  const ratio = (a, b) => (a / b).toFixed(2);
  lines.push(`writing-window-first-${tag}: ours ${w.first.toFixed(0)} ms, source view ${s.first.toFixed(0)} ms, ratio ${ratio(w.first, s.first)} (target 1.2)`);
  lines.push(`writing-window-last-${tag}: ours ${w.last.toFixed(0)} ms, source view ${s.last.toFixed(0)} ms, ratio ${ratio(w.last, s.last)} (target 2)`);
  lines.push(`writing-window-keystroke-${tag}: ours ${w.key.toFixed(1)} ms (p90 ${w.key90.toFixed(1)}), source view ${s.key.toFixed(1)} ms (p90 ${s.key90.toFixed(1)}), ratio ${ratio(w.key90, s.key90)} at p90`);
  // Where a key's frame goes: not targets, the stages that grow with the document show which to
  // cut. Means, as the page's clock counts whole milliseconds.
  for (const stage of ["typing", "handling", "rendering"]) {
    const [a, b] = [w.stages[stage], s.stages[stage]];
    lines.push(`writing-window-keystroke-${stage}-${tag}: ours ${a.mean.toFixed(1)} ms (p90 ${a.p90.toFixed(1)}), source view ${b.mean.toFixed(1)} ms (p90 ${b.p90.toFixed(1)}), ratio ${b.mean > 0 ? ratio(a.mean, b.mean) : "-"} of the means`);
  }
  // The floor the keystroke's frame stands on: not a target, what the renderer alone costs here.
  for (const [name, what] of [["empty-frame", "empty"], ["repaint", "repaint"]]) {
    lines.push(`writing-window-${name}-${tag}: ours ${w[what].median.toFixed(1)} ms (p90 ${w[what].p90.toFixed(1)}), source view ${s[what].median.toFixed(1)} ms (p90 ${s[what].p90.toFixed(1)}), ratio ${ratio(w[what].p90, s[what].p90)} at p90`);
  }
  result.text = text.length;
}
const head = [
  "file", "writing first", "source first", "writing last", "source last", "writing key med / p90", "source key med / p90",
  "writing empty frame", "source empty frame", "writing repaint", "source repaint",
];
const widths = head.map((h, i) => Math.max(h.length, ...table.map((row) => row[i].length)));
const row = (cells) => cells.map((cell, i) => cell.padEnd(widths[i])).join("  ");
console.log(row(head));
for (const cells of table) console.log(row(cells));
for (const line of lines) console.log(line);
