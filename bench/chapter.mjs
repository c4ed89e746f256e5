// A real chapter opened in the writing view against the same chapter in the source view, in
// the real program under Xvfb through WebKitWebDriver (the end-to-end harness's way). The
// chapter is made at run time from the Markdown documentation the machine has
// (build/documents, which scripts/setup unpacks from the packages of scripts/documents.txt):
// its files in path order, joined until about 172 KB, each file's headings after its first
// written as lines of strong text, so the chapter has about as many headings as a long
// specification of that size (some fifty), not a README's one a screen. For each view,
// from the program's start with the chapter named on its command line:
//   first     the chapter's first line drawn on the screen;
//   editable  the whole chapter in the view's document (its last line there) and the view
//             taking keys (what find, the outline, counts and saving read, and where a key
//             lands);
//   memory    the resident memory of the program and its web processes, summed, once the
//             view is editable and the page has settled.
// Then a chapter of about 0.95 MB of more than the writing view's 2,000 blocks, opened with
// the writing view chosen: the time to the first screen of its source view, which shows it
// once the writing view has said it cannot, against the source view chosen outright.
// The peer of each line is the source view in the same run, starts taking turns. Prints one
// line per figure: "name: ours X, source view Y, ratio Z".
//
// KAVELU_BENCH_QUICK=1 runs each case once; KAVELU_BENCH_RUNS sets the runs (default 2,
// the median is printed).
import { mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { isolatedEnvironment, root, sleep, startProgram, waitFor } from "../tests/e2e/harness.mjs";
import { homeFrom, median, templateHome } from "./window_homes.mjs";

const quick = process.env.KAVELU_BENCH_QUICK === "1";
const runs = Number(process.env.KAVELU_BENCH_RUNS ?? (quick ? 1 : 2));
const TIMEOUT_MS = 120000;
/** How long the page is left after it is editable before its memory is read. */
const SETTLE_MS = 3000;
const CHAPTER = 172 * 1024;
const OVER_LIMIT = 950 * 1024;
const BLOCK_LIMIT = 2000;

/** The Markdown files of the documentation the machine has, in path order. */
function documentation() {
  const top = join(root, "build/documents/usr/share/doc");
  const files = [];
  const walk = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.md$/i.test(entry.name)) files.push(path);
    }
  };
  walk(top);
  if (files.length === 0) throw new Error(`no Markdown documentation under ${top}: run scripts/setup`);
  return files;
}

/**
 * A chapter of about `size` UTF-16 units: the files of `files` joined by a blank line, the
 * last one cut at a blank line, so every block stands whole. With `sections`, each file's
 * headings after its first are lines of strong text.
 */
function chapterOf(files, size, sections = false) {
  let text = "";
  for (const file of files) {
    let body = readFileSync(file, "utf8").replace(/\r\n?/g, "\n").replace(/^\uFEFF/, "").trimEnd();
    if (body === "") continue;
    if (sections) {
      let first = true;
      body = body.replace(/^#{1,6}[ \t]+(.+?)[ \t#]*$/gm, (heading, title) => (first ? ((first = false), heading) : `**${title}**`));
    }
    text += body + "\n\n";
    if (text.length >= size) break;
  }
  const cut = text.lastIndexOf("\n\n", size);
  return text.slice(0, cut > 0 ? cut : text.length).trimEnd() + "\n";
}

// Started in the page as early as the driver can reach it: every frame it looks for the
// chapter's first line on the screen and for the whole chapter in an editor that takes
// keys, and keeps both as wall-clock milliseconds, where the driver reads them. `view` is
// the view the figures are read from: the writing view, or the source view (chosen, or
// shown because the writing view cannot show the chapter).
const WATCH = `
const [view, firstText, lastText] = arguments;
if (window.__chapterBench) return;
const seen = (window.__chapterBench = { first: null, editable: null });
const now = () => performance.timeOrigin + performance.now();
const inViewport = (element) => {
  const r = element.getBoundingClientRect();
  return r.height > 0 && r.bottom > 0 && r.top < innerHeight;
};
const writingDom = () => document.querySelector(".writing-container:not([hidden]) .ProseMirror");
const sourceContent = () => document.querySelector(".source-pane:not([hidden]) .cm-content");
const firstScreen = () => {
  if (view === "writing") {
    const dom = writingDom();
    const block = dom && [...dom.querySelectorAll(":scope > *")].slice(0, 3).find((n) => n.textContent.includes(firstText));
    return !!block && inViewport(block);
  }
  const line = [...document.querySelectorAll(".source-pane:not([hidden]) .cm-line")].slice(0, 3).find((n) => n.textContent.includes(firstText));
  return !!line && inViewport(line);
};
const editable = () => {
  if (view === "writing") {
    const dom = writingDom();
    const doc = dom?.pmViewDesc?.node;
    return dom?.getAttribute("contenteditable") === "true" && !!doc && doc.childCount > 0 && doc.lastChild.textContent.includes(lastText);
  }
  const content = sourceContent();
  const doc = content?.cmTile?.root?.view?.state.doc;
  return content?.getAttribute("contenteditable") === "true" && !!doc && doc.lines > 1 && doc.line(doc.lines - 1).text.includes(lastText);
};
const tick = () => {
  if (seen.first === null && firstScreen()) seen.first = now();
  if (seen.editable === null && editable()) seen.editable = now();
  if (seen.first === null || seen.editable === null) requestAnimationFrame(tick);
};
tick();`;

/** The pids of `pid` and every process under it. */
function family(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  const out = [];
  const visit = (p) => {
    out.push(p);
    for (const child of children.get(p) ?? []) visit(child);
  };
  visit(pid);
  return out;
}

/** Resident and proportional set sizes (MB) of the program and its WebKit processes, summed, and the web process's alone. */
function memoryOf(app) {
  const [program] = app.processes();
  let rss = 0;
  let pss = 0;
  let web = 0;
  for (const pid of family(program)) {
    let exe;
    try {
      exe = readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (pid !== program && !/WebKit\w*Process$/.test(exe)) continue;
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "latin1");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) / 1024;
    rss += field("Rss");
    pss += field("Pss");
    if (exe.endsWith("WebKitWebProcess")) web = Math.max(web, field("Rss"));
  }
  return { rss, pss, web };
}

/** One start of the program on `path` with `mode` chosen, its figures read from `view`. */
async function runOnce(template, path, mode, view, firstText, lastText) {
  const environment = homeFrom(template);
  const started = Date.now();
  const app = await startProgram({ args: [path], environment });
  try {
    await waitFor(() => app.evaluate("return typeof window.__KAVELU__ === 'object';"), "the page", TIMEOUT_MS, { intervalMs: 20, ignoreErrors: true });
    const seen = await waitFor(async () => {
      await app.evaluate(WATCH, [view, firstText, lastText]);
      const times = await app.evaluate("return window.__chapterBench;");
      return times?.first && times?.editable ? times : null;
    }, `the ${view} view's first screen and whole chapter`, TIMEOUT_MS, { intervalMs: 100, ignoreErrors: true });
    await sleep(SETTLE_MS);
    const memory = memoryOf(app);
    const shown = await app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror");`);
    if ((view === "writing") !== shown) throw new Error(`the ${mode} start shows ${shown ? "the writing view" : "no writing view"}, not the ${view} view`);
    return { first: seen.first - started, editable: seen.editable - started, ...memory };
  } catch (error) {
    console.error(`chapter: the ${mode} run failed: ${error.message}\n${app.driverLog().slice(-3000)}`);
    throw error;
  } finally {
    await app.close();
    await waitFor(() => app.processes().length === 0, "the program's end", 20000).catch(() => undefined);
  }
}

/** Words of the chapter's first and last lines that both views show as they stand: the longest run of plain letters, digits and spaces of each. */
function ends(text) {
  const lines = text.trimEnd().split("\n").filter((line) => line.trim() !== "");
  const plain = (line) => (line.match(/[A-Za-z0-9 ]+/g) ?? []).map((run) => run.trim()).sort((a, b) => b.length - a.length)[0]?.slice(0, 20) ?? "";
  const [firstText, lastText] = [plain(lines[0]), plain(lines[lines.length - 1])];
  if (firstText.length < 4 || lastText.length < 4) throw new Error(`the chapter's first or last line has too few plain words: ${JSON.stringify([firstText, lastText])}`);
  return { firstText, lastText };
}

/** Top-level blocks by blank lines, as a writer counts paragraphs: a rough count, to keep the large chapter past the limit. */
const roughBlocks = (text) => text.split(/\n[ \t]*\n+/).filter((block) => block.trim() !== "").length;

const files = documentation();
const folder = join(isolatedEnvironment().home, "documents");
mkdirSync(folder, { recursive: true });
const chapter = chapterOf(files.filter((file) => !file.includes("/nodejs/api/")), CHAPTER, true);
const overLimit = chapterOf(files, OVER_LIMIT);
if (roughBlocks(overLimit) <= BLOCK_LIMIT * 1.5) throw new Error(`the large chapter has only about ${roughBlocks(overLimit)} blocks`);
const chapterPath = join(folder, "chapter.md");
const overPath = join(folder, "over-limit.md");
writeFileSync(chapterPath, chapter);
writeFileSync(overPath, overLimit);
const headings = chapter.match(/^#{1,6}[ \t]|^[^\s].*\n(?:=+|-+)[ \t]*$/gm)?.length ?? 0;
console.error(`chapter: ${(chapter.length / 1024).toFixed(0)} KB, ${headings} headings; over the limit: ${(overLimit.length / 1024).toFixed(0)} KB, about ${roughBlocks(overLimit)} blocks`);

const templates = { writing: await templateHome("writing"), source: await templateHome("source") };
const cases = [
  // [label, path, the mode chosen and the view read, for ours and the peer]
  ["chapter", chapterPath, ["writing", "writing"], ["source", "source"]],
  ["over-limit", overPath, ["writing", "source"], ["source", "source"]],
];
const lines = [];
for (const [label, path, ours, peer] of cases) {
  const text = label === "chapter" ? chapter : overLimit;
  const { firstText, lastText } = ends(text);
  const samples = { ours: [], peer: [] };
  for (let i = 0; i < runs; i++) {
    // The two take turns at going first, so a machine that slows down or speeds up weighs on both alike.
    for (const side of i % 2 === 0 ? ["ours", "peer"] : ["peer", "ours"]) {
      const [mode, view] = side === "ours" ? ours : peer;
      const run = await runOnce(templates[mode], path, mode, view, firstText, lastText);
      console.error(`chapter: ${label} ${mode} run ${i + 1}: first ${run.first.toFixed(0)} ms, editable ${run.editable.toFixed(0)} ms, rss ${run.rss.toFixed(0)} MB (web ${run.web.toFixed(0)} MB), pss ${run.pss.toFixed(0)} MB`);
      samples[side].push(run);
      await sleep(500);
    }
  }
  const of = (side, key) => median(samples[side].map((run) => run[key]));
  const ratio = (a, b) => (a / b).toFixed(2);
  const figures = label === "chapter"
    ? [["first", "first screen", "ms", 1.2], ["editable", "editable", "ms", 1.5], ["rss", "memory", "MB", 1.5], ["pss", "memory (proportional)", "MB", 1.5], ["web", "web process memory", "MB", null]]
    : [["first", "first screen", "ms", 1.2], ["editable", "editable", "ms", 1.5]];
  for (const [key, , unit, target] of figures) {
    const a = of("ours", key);
    const b = of("peer", key);
    lines.push(`chapter-${label}-${key}: ours ${a.toFixed(0)} ${unit}, source view ${b.toFixed(0)} ${unit}, ratio ${ratio(a, b)}${target ? ` (target ${target})` : ""}`);
  }
}
for (const line of lines) console.log(line);
