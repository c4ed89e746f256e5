// Typing as a person types: real X key events (xdotool) into the real window, with
// pauses longer than the writing view's commit delay, in a new document, an empty file,
// a one-line file, a real README and an Arabic file. After every pause the engine holds
// what the view on screen shows (the writing view block for block, the source view
// character for character), spelling nothing typed as a character reference, and after
// Ctrl+S the file is the engine's text byte for byte. The generated walk draws its keys,
// pastes (ending in line breaks), switches of view (mostly followed by Ctrl+Z, after
// which the source view's caret stays where the undone change was) and pauses from a
// seed (KAVELU_TYPING_SEEDS walks, from KAVELU_TYPING_SEED on, or from a seed of its
// own), printed on failure.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { assert, assertEqual, autosaveOff, root, sleep, test, waitFor } from "./harness.mjs";
import { agree, caretInWriting, homeWith, PauseMs, pasteText, press, saveAs, saved, sourceEditor, start, switchView, TimeoutMs, typeText } from "./typist.mjs";

const README = join(root, "ui/node_modules/@codemirror/state/README.md");
const News = join(root, "build/documents/usr/share/doc/python3.11/NEWS.gz");
const NodeApi = join(root, "build/documents/usr/share/doc/nodejs/api");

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
/** Pastes of plain text from another program, ending in line breaks as copied lines do. */
const WalkPastes = ["w0138.\n\n> w0139 w0140\n\nw0141 w0142\n", "A pasted line.\n", "Two pasted\nlines.\n\n", "- one\n- two\n"];
/** Pauses drawn around the commit delay: some end before it, some well after. */
const WalkPauses = [0, 120, 280, 320, 450, 900, PauseMs];

/**
 * The steps of one walk: what is typed, pressed or pasted, or a switch to the other view
 * (mostly followed by Ctrl+Z), and how long the writer waits after it.
 */
function walk(seed, length = 18) {
  const next = random(seed);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const steps = [];
  for (let i = 0; i < length; i++) {
    const draw = next();
    const step = draw < 0.5 ? { type: pick(WalkWords) } : draw < 0.8 ? { keys: pick(WalkKeys) } : draw < 0.9 ? { paste: pick(WalkPastes) } : { switch: true, undo: next() < 0.7 };
    steps.push({ ...step, pause: pick(WalkPauses) });
  }
  return steps;
}

const Starts = [
  ["a new document", null],
  ["an empty file", () => ""],
  ["a one-line file", () => "One line of text.\n"],
  ["a real README", () => readFileSync(README, "utf8")],
  ["an Arabic file", () => "# ملاحظات\n\nفقرة أولى من النص.\n\nفقرة ثانية.\n"],
];

function walkSeeds() {
  const count = Number(process.env.KAVELU_TYPING_SEEDS ?? Starts.length);
  const first = Number(process.env.KAVELU_TYPING_SEED ?? Math.floor(Math.random() * 2 ** 31));
  return Array.from({ length: count }, (_, i) => first + i);
}

/** How many character references a text spells: the writer never adds one for what is typed. */
const references = (text) => text.match(/&#/g)?.length ?? 0;

/**
 * Where a change from `before` to `after` stands in `after`: from the first character that
 * differs to the last, widened over the blanks and line ends on either side, where no
 * comparison of two texts can tell whether the change ended (a whole text replaced by one
 * that also ends in a line end seems to keep that line end).
 */
function changedIn(before, after) {
  let from = 0;
  while (from < before.length && from < after.length && before[from] === after[from]) from++;
  let tail = 0;
  while (tail < before.length - from && tail < after.length - from && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  let to = after.length - tail;
  while (from > 0 && /\s/.test(after[from - 1])) from--;
  while (to < after.length && /\s/.test(after[to])) to++;
  return { from, to };
}

for (const seed of walkSeeds()) test(`a generated walk of keys, pastes, view switches and pauses (seed ${seed}): after every pause the engine holds what the view shows`, async (context) => {
  const [name, content] = Starts[seed % Starts.length];
  const files = content ? { "walk.md": content() } : {};
  const { environment, paths } = homeWith(files);
  const app = await start(context, environment, content ? [paths["walk.md"]] : []);
  const trail = [];
  const spelled = references(content ? content() : "");
  let view = "writing";
  /** The engine's text once it holds what the view shows, never with a reference the writer did not type. */
  const agreed = async (what) => {
    const text = await agree(app, what);
    assert(references(text) <= spelled, `${what}: the engine's text spells what was typed as character references: ${JSON.stringify(text)}`);
    return text;
  };
  try {
    if (!content) press("ctrl+n");
    else await autosaveOff(app);
    await caretInWriting(app);
    for (const step of walk(seed)) {
      if (step.type !== undefined) typeText(step.type);
      else if (step.keys) press(...step.keys);
      else if (step.paste) await pasteText(app, step.paste);
      else {
        view = view === "writing" ? "source" : "writing";
        await switchView(app, view);
      }
      trail.push(step.type !== undefined ? JSON.stringify(step.type) : step.keys ? step.keys.join(" ") : step.paste ? `paste ${JSON.stringify(step.paste)}` : `to the ${view} view${step.undo ? ", ctrl+z" : ""}`);
      if (step.undo) {
        // Undo right after the switch: in the source view the caret stays where the undone change was.
        const before = await agreed(`before ${trail.join(", ")}`);
        press("ctrl+z");
        await sleep(PauseMs);
        const after = await agreed(`after ${trail.join(", ")}`);
        const source = view === "source" ? await sourceEditor(app) : null;
        if (source && before !== after) {
          const { from, to } = changedIn(before, after);
          assert(source.head >= from && source.head <= Math.max(from, to), `after ${trail.join(", ")}: the caret at ${source.head}, not where the undone change was (${from} to ${to}) in ${JSON.stringify(after)}`);
        }
      }
      if (step.pause) await sleep(step.pause);
      if (step.pause >= 450) await agreed(`after ${trail.join(", ")}`);
    }
    await sleep(PauseMs);
    const text = await agreed(`at the walk's end, after ${trail.join(", ")}`);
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
