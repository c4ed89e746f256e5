// Typing as a person types: real X key events (xdotool) into the real window, with
// pauses longer than the writing view's commit delay, in a new document, an empty file,
// a one-line file and a real README. After every pause the engine holds what the writing
// view shows, block for block, and after Ctrl+S the file is the engine's text byte for
// byte. The generated walk draws its keys and pauses from a seed (KAVELU_TYPING_SEEDS
// walks, from KAVELU_TYPING_SEED on, or from a seed of its own), printed on failure.
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { gunzipSync } from "node:zlib";
import { assert, assertEqual, autosaveOff, isolatedEnvironment, programWindow, root, sleep, startProgram, test, waitFor, xdotool } from "./harness.mjs";

const TimeoutMs = 30000;
/** Longer than the view's commit delay (300 ms) and the window's send after it. */
const PauseMs = 1500;
const README = join(root, "ui/node_modules/@codemirror/state/README.md");
const News = join(root, "build/documents/usr/share/doc/python3.11/NEWS.gz");
const NodeApi = join(root, "build/documents/usr/share/doc/nodejs/api");

// The writer's hands: keys through the X server, as a keyboard sends them.
const press = (...keys) => xdotool("key", "--delay", "30", ...keys);
const typeText = (text) => xdotool("type", "--delay", "30", "--", text);

// The Markdown reader the page's writing view is built on, here as an independent reader
// of the engine's text: each top-level block's words, as a reader of the file gets them.
const modules = join(root, "ui/node_modules");
const load = (name, file) => import(pathToFileURL(join(modules, name, file)).href);
const [{ unified }, { default: remarkParse }, { default: remarkGfm }, { toString }] = await Promise.all([
  load("unified", "index.js"),
  load("remark-parse", "index.js"),
  load("remark-gfm", "index.js"),
  load("mdast-util-to-string", "index.js"),
]);
const reader = unified().use(remarkParse).use(remarkGfm);
const words = (text) => text.replace(/\s+/g, " ").trim();

/** The engine's text as blocks of words; blank blocks hold nothing a reader sees. */
function fileBlocks(markdown) {
  const tree = reader.parse(markdown);
  return tree.children.map((node) => words(node.type === "html" ? node.value : toString(node, { includeImageAlt: false }))).filter((b) => b !== "" && b !== "<br />");
}

/** The writing view's document as blocks of words, read from the editor on the page. */
async function viewBlocks(app) {
  const blocks = await app.evaluate(`
    const doc = document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.pmViewDesc?.node;
    if (!doc) return null;
    const out = [];
    doc.forEach((node) => out.push(node.type.name === "html" ? String(node.attrs.value ?? "") : node.textBetween(0, node.content.size, " ", " ")));
    return out;`);
  return blocks?.map(words).filter((b) => b !== "" && b !== "<br />") ?? null;
}

/** The engine's text of the document in front. */
async function engineText(app) {
  const id = await app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.id.replace(/^tab-/, "") ?? null;`);
  if (!id) return null;
  return (await app.request({ type: "chunk", id, from: 0, length: 4 * 1024 * 1024 })).ok?.text ?? null;
}

/**
 * Waits until the engine holds what the writing view shows; fails with both when it does not.
 * The view commits after a pause and the window sends soon after: both are well inside this.
 */
async function agree(app, what) {
  let last = null;
  try {
    await waitFor(async () => {
      const [shown, text] = [await viewBlocks(app), await engineText(app)];
      last = { shown, text };
      return shown !== null && text !== null && JSON.stringify(shown) === JSON.stringify(fileBlocks(text));
    }, what, 8000);
  } catch {
    throw new Error(`${what}: the engine's text ${JSON.stringify(last?.text)} is not what the view shows ${JSON.stringify(last?.shown)}`);
  }
  return last.text;
}

/** Whether the tab in front says its document is saved. */
const saved = (app) => app.evaluate(`return document.querySelector(".saved-state")?.hasAttribute("data-unsaved") === false;`);

/** The program's window, with the keyboard's focus given to it as a click would. */
async function focusProgram(app) {
  const window = programWindow(app);
  xdotool("windowfocus", "--sync", window);
  return window;
}

/** Waits for the writing view to take the keyboard with its caret at the end of the text. */
async function caretInWriting(app, { atEnd = true } = {}) {
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror[contenteditable=true]");`), "an editable writing view", TimeoutMs, { ignoreErrors: true });
  await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .ProseMirror").focus(); return true;`);
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view", TimeoutMs);
  if (atEnd) press("ctrl+End");
}

/**
 * Saves a document that has no file yet through the desktop's save dialog, as the writer
 * does: Ctrl+S, the path typed into the dialog's name field, Return.
 */
async function saveAs(app, path) {
  const [pid] = app.processes();
  const before = new Set(xdotool("search", "--onlyvisible", "--pid", String(pid)).split("\n"));
  press("ctrl+s");
  const dialog = await waitFor(() => {
    const now = (() => {
      try {
        return xdotool("search", "--onlyvisible", "--pid", String(pid)).split("\n");
      } catch {
        return [];
      }
    })();
    return now.find((w) => !before.has(w)) ?? null;
  }, "the save dialog", TimeoutMs);
  xdotool("windowfocus", "--sync", dialog);
  await sleep(300);
  press("ctrl+a");
  typeText(path);
  press("Return");
  await waitFor(() => existsSync(path), `the file ${path}`, TimeoutMs);
}

function homeWith(files) {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const paths = {};
  for (const [name, text] of Object.entries(files)) {
    paths[name] = join(folder, name);
    writeFileSync(paths[name], text);
  }
  return { environment, folder, paths };
}

async function start(context, environment, args = []) {
  const app = await startProgram({ args, environment });
  context.programs.push(app);
  await app.waitForReady();
  await focusProgram(app);
  return app;
}

test("a new document keeps what is typed after a pause, and saves it as it shows", async (context) => {
  const { environment, folder } = homeWith({});
  const app = await start(context, environment);
  press("ctrl+n");
  await caretInWriting(app);
  typeText("First paragraph.");
  await sleep(PauseMs);
  await agree(app, "the first paragraph in the engine");
  press("Return");
  typeText("Second paragraph.");
  await sleep(PauseMs);
  const text = await agree(app, "both paragraphs in the engine");
  assertEqual(text, "First paragraph.\n\nSecond paragraph.\n", "the engine's text");
  assert(!(await saved(app)), "the tab says the new document is unsaved");
  const path = join(folder, "new.md");
  await saveAs(app, path);
  await waitFor(() => readFileSync(path, "utf8") === text && saved(app), "the file holding both paragraphs, saved", TimeoutMs);
  await app.screenshot("typing-new-document");
});

test("an empty file keeps a whole replacement typed after a pause, and saves it", async (context) => {
  const { environment, paths } = homeWith({ "empty.md": "" });
  const app = await start(context, environment, [paths["empty.md"]]);
  await autosaveOff(app);
  await caretInWriting(app);
  typeText("abc");
  await sleep(PauseMs);
  await agree(app, "abc in the engine");
  press("ctrl+a", "BackSpace");
  typeText("X");
  await sleep(PauseMs);
  const text = await agree(app, "X alone in the engine");
  const notices = await app.evaluate(`return [...document.querySelectorAll(".notice-text")].map((n) => n.textContent);`);
  assertEqual(notices, [], "no notice");
  press("ctrl+s");
  await waitFor(() => readFileSync(paths["empty.md"], "utf8") === text && saved(app), "the file holding X, saved", TimeoutMs);
  assertEqual(text, "X\n", "the saved text");
});

// ---- the generated walk ----

/** A small generator of numbers from a seed (mulberry32), so a walk is seen again from its seed. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WalkWords = ["First", "paragraph", "second line.", "word ", "x", " ", "Mixed Case,"];
const WalkKeys = [["Return"], ["BackSpace"], ["BackSpace", "BackSpace"], ["Delete"], ["ctrl+a", "BackSpace"], ["ctrl+z"], ["ctrl+shift+z"], ["Left"], ["Up"], ["End"], ["Home"]];
/** Pauses drawn around the commit delay: some end before it, some well after. */
const WalkPauses = [0, 120, 280, 320, 450, 900, PauseMs];

/** The steps of one walk: what is typed or pressed and how long the writer waits after it. */
function walk(seed, length = 18) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const steps = [];
  for (let i = 0; i < length; i++) {
    const step = next() < 0.55 ? { type: pick(WalkWords) } : { keys: pick(WalkKeys) };
    steps.push({ ...step, pause: pick(WalkPauses) });
  }
  return steps;
}

const Starts = [
  ["a new document", null],
  ["an empty file", () => ""],
  ["a one-line file", () => "One line of text.\n"],
  ["a real README", () => readFileSync(README, "utf8")],
];

function walkSeeds() {
  const count = Number(process.env.KAVELU_TYPING_SEEDS ?? Starts.length);
  const first = Number(process.env.KAVELU_TYPING_SEED ?? Math.floor(Math.random() * 2 ** 31));
  return Array.from({ length: count }, (_, i) => first + i);
}

for (const seed of walkSeeds()) test(`a generated walk of keys and pauses (seed ${seed}): after every pause the engine holds what the view shows`, async (context) => {
  const [name, content] = Starts[seed % Starts.length];
  const files = content ? { "walk.md": content() } : {};
  const { environment, paths } = homeWith(files);
  const app = await start(context, environment, content ? [paths["walk.md"]] : []);
  const trail = [];
  try {
    if (!content) press("ctrl+n");
    else await autosaveOff(app);
    await caretInWriting(app);
    for (const step of walk(seed)) {
      if (step.type) typeText(step.type);
      else press(...step.keys);
      trail.push(step.type !== undefined ? JSON.stringify(step.type) : step.keys.join(" "));
      if (step.pause) await sleep(step.pause);
      if (step.pause >= 450) await agree(app, `after ${trail.join(", ")}`);
    }
    await sleep(PauseMs);
    const text = await agree(app, `at the walk's end, after ${trail.join(", ")}`);
    if (content) {
      press("ctrl+s");
      await waitFor(() => readFileSync(paths["walk.md"], "utf8") === text, "the file holding the engine's text", TimeoutMs);
    }
  } catch (error) {
    throw new Error(`walk of seed ${seed} in ${name} (KAVELU_TYPING_SEED=${seed} KAVELU_TYPING_SEEDS=1): ${error.message}`);
  }
});

// ---- a long chapter typed into while it opens ----

/** A text cut to just under `length` at a line's end. */
const cutAt = (whole, length) => whole.slice(0, whole.lastIndexOf("\n", length) + 1);

const LongChapters = [
  // Python's NEWS, cut to a chapter just under the writing view's limit.
  ["Python's NEWS", () => cutAt(gunzipSync(readFileSync(News)).toString("utf8"), 1000 * 1000)],
  // Node's API pages one after another, as one chapter of 994 KB.
  ["Node's API pages", () => {
    const pages = ["fs.md", "crypto.md", "n-api.md", "process.md", "http.md", "stream.md"].map((name) => readFileSync(join(NodeApi, name), "utf8"));
    return cutAt(pages.join("\n"), 994 * 1000);
  }],
];

for (const [name, chapter] of LongChapters) test(`keys typed while a long chapter opens reach the file, whichever view takes it: ${name}`, async (context) => {
  const { environment, paths } = homeWith({ "news.md": chapter() });
  const app = await start(context, environment, [paths["news.md"]]);
  await autosaveOff(app);
  // The writer types as soon as anything of the chapter is on the screen.
  await waitFor(() => app.evaluate(`return !!document.querySelector(".ProseMirror p, .cm-content .cm-line");`), "the chapter's first screen", TimeoutMs, { ignoreErrors: true });
  await app.evaluate(`(document.querySelector(".writing-container:not([hidden]) .ProseMirror") ?? document.querySelector(".source-pane:not([hidden]) .cm-content"))?.focus(); return true;`);
  press("ctrl+Home");
  typeText("QQQ");
  // Whichever view holds the chapter now shows the keys.
  await waitFor(() => app.evaluate(`return document.body.innerText.includes("QQQ");`), "QQQ on the page", 60000);
  press("ctrl+s");
  await waitFor(() => readFileSync(paths["news.md"], "utf8").includes("QQQ"), "QQQ in the file", 60000);
});
