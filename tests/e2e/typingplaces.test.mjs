// Every key lands where the writer put it, with real X keys (xdotool) and pastes (xclip)
// into the real window: Ctrl+Z in the source view after words typed in the writing view,
// a paste that ends in a line break, the name a first save offers, a workspace search hit
// and the find box's options, and the caret after the page is loaded again. Each is read
// back from the file the program saved, or from the boxes the page draws.
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { assert, assertEqual, autosaveOff, exists, programWindow, root, sleep, startAttachedProgram, test, waitFor, xdotool } from "./harness.mjs";
import {
  agree, caretInWriting, engineText, focusProgram, homeWith, PauseMs, pasteText, press, saveAs, start, switchView, TimeoutMs, typeText,
} from "./typist.mjs";

const Documents = join(root, "build/documents/usr/share/doc");
const RequestTool = join(root, "build/tests/kavelu-request");

/** Where a change from `before` to `after` stands in `before`: from the first character that differs to the end of what it replaced. */
function changedIn(before, after) {
  let from = 0;
  while (from < before.length && from < after.length && before[from] === after[from]) from++;
  let tail = 0;
  while (tail < before.length - from && tail < after.length - from && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  return { from, to: before.length - tail };
}

/** The documents the tests start from: a new one (typed), an empty file, a short English and a short Arabic file, real READMEs. */
const Starts = {
  new: { name: "a new document", typed: "First words.\n\nMore words here." },
  empty: { name: "an empty file", file: "", typed: "First words.\n\nMore words here." },
  english: { name: "a two-paragraph file", file: "First line of the file.\n\nSecond paragraph here.\n" },
  arabic: { name: "an Arabic file", file: "# ملاحظات\n\nفقرة أولى من النص.\n\nفقرة ثانية من النص.\n" },
  ccache: { name: "the ccache README", file: () => readFileSync(join(Documents, "ccache/README.md"), "utf8") },
  git: { name: "the git README", file: () => readFileSync(join(Documents, "git/README.md"), "utf8") },
};

/**
 * Opens a start in the writing view with the caret at the document's end, as the
 * writer finds it; a new or empty one gets its typed words first. Answers the program
 * and the file's path (null for a new document, which is saved as `folder`/new.md).
 */
async function openStart(context, start) {
  const text = typeof start.file === "function" ? start.file() : start.file;
  const { environment, folder, paths } = homeWith(text === undefined ? {} : { "doc.md": text });
  const app = await startIn(context, environment, text === undefined ? [] : [paths["doc.md"]]);
  if (text === undefined) press("ctrl+n");
  else await autosaveOff(app);
  await caretInWriting(app);
  if (start.typed) {
    for (const [i, line] of start.typed.split("\n\n").entries()) {
      if (i > 0) press("Return");
      typeText(line);
    }
    await sleep(PauseMs);
  }
  return { app, path: paths["doc.md"] ?? join(folder, "new.md") };
}

const startIn = (context, environment, args) => start(context, environment, args);

/**
 * The engine's text once it holds `words` and no more keys are on their way (two
 * readings a pause apart agree). A real README's blocks read otherwise in the writing
 * view than its Markdown does (a list is one block of words there), so the file the
 * program saves is what these tests read back.
 */
async function engineWith(app, words) {
  let last = null;
  return waitFor(async () => {
    const text = await engineText(app);
    const steady = text !== null && text === last && text.includes(words);
    last = text;
    return steady ? text : null;
  }, `${JSON.stringify(words)} in the engine`, TimeoutMs, { intervalMs: 400 });
}

/** Saves the document in front: with Ctrl+S, or through the save dialog when it has no file yet. */
async function save(app, path, isNew) {
  if (isNew) await saveAs(app, path);
  else press("ctrl+s");
}

for (const key of ["new", "empty", "english", "arabic", "ccache", "git"]) {
  const start = Starts[key];
  test(`Ctrl+Z in the source view after words typed in the writing view leaves the caret where they were, so the next words go there: ${start.name}`, async (context) => {
    const { app, path } = await openStart(context, start);
    const before = await engineWith(app, "");
    typeText(" w7 w8.");
    await sleep(2500);
    const typed = await engineWith(app, "w7 w8.");
    const { from, to } = changedIn(before, typed);
    await switchView(app, "source");
    press("ctrl+End", "ctrl+z");
    await waitFor(async () => (await engineText(app)) === before, "the typed words undone", TimeoutMs);
    typeText("w9");
    await sleep(PauseMs);
    const text = await engineWith(app, "w9");
    await save(app, path, key === "new");
    await waitFor(() => readFileSync(path, "utf8") === text, "the file saved", TimeoutMs);
    const at = [...Array(to - from + 1).keys()].map((i) => from + i).find((k) => text === before.slice(0, k) + "w9" + before.slice(k));
    assert(at !== undefined, `w9 saved where the undone words were (${from} to ${to} of the text), not elsewhere: ${JSON.stringify(text.slice(0, 120))} … ${JSON.stringify(text.slice(-120))}`);
  });
}

/** The line of `text` that holds `words`, and the one before it. */
function lineWith(text, words) {
  const lines = text.split("\n");
  const at = lines.findIndex((line) => line.includes(words));
  return { line: lines[at] ?? null, before: at > 0 ? lines[at - 1] : null };
}

const PastedLines = "w0138.\n\n> w0139 w0140\n\nw0141 w0142\n";

for (const key of ["new", "empty", "arabic", "ccache"]) {
  const start = Starts[key];
  test(`a paste that ends in a line break ends its paragraph, and what is typed after it, bold or not, is written as typed: ${start.name}`, async (context) => {
    const { app, path } = await openStart(context, start);
    const spelled = (await engineText(app)).match(/&#/g)?.length ?? 0;
    press("Return");
    typeText("A line.");
    press("Return");
    await pasteText(app, PastedLines);
    press("End");
    typeText(" w0143 w0144.");
    await sleep(PauseMs);
    press("Return");
    await pasteText(app, PastedLines.replace(/w014([12])/g, "w024$1"));
    typeText(" w0145");
    press("ctrl+shift+Left", "ctrl+b", "End");
    typeText(" w0146.");
    await sleep(PauseMs);
    const text = await engineWith(app, "w0146.");
    await save(app, path, key === "new");
    await waitFor(() => readFileSync(path, "utf8") === text, "the file saved", TimeoutMs);
    assertEqual(text.match(/&#/g)?.length ?? 0, spelled, `no character reference the writer did not type in ${JSON.stringify(text.slice(-400))}`);
    const plain = lineWith(text, "w0143");
    assertEqual([plain.before?.trim(), plain.line?.trim()], ["", "w0143 w0144."], "the words typed after the first paste, a paragraph of their own");
    const bold = lineWith(text, "w0145");
    assertEqual([bold.before?.trim(), bold.line?.trim()], ["", "**w0145 w0146.**"], "the words typed and bolded after the second paste, a paragraph of their own");
  });
}

test("the name a first save offers for a new document that begins with a blank is its words: English and Arabic", async (context) => {
  for (const [words, name] of [[" Added words.", "Added words.md"], [" ملاحظات أولى", "ملاحظات أولى.md"]]) {
    const { environment } = homeWith({});
    const app = await startIn(context, environment);
    press("ctrl+n");
    await caretInWriting(app);
    typeText(words);
    await sleep(PauseMs);
    const text = await agree(app, "the words in the engine");
    // The dialog is taken with the name it offers.
    await saveAs(app);
    const saved = await waitFor(() => app.evaluate(`const tab = document.querySelector(".tab-button[aria-selected=true]"); return tab && !document.querySelector(".saved-state[data-unsaved]") ? tab.title : null;`), "the document saved", TimeoutMs);
    assertEqual(basename(saved), name, "the offered name");
    assertEqual(readFileSync(saved, "utf8"), text, "the file holds the words");
    await app.close();
  }
});

test("a workspace search hit opens its file at the line in the writing view the writer is in, and the next keys go there", async (context) => {
  const { environment, folder, paths } = homeWith({
    "first.md": "# First\n\nOpen me first.\n",
    "second.md": "# Second\n\nA line before.\n\nThe zanzibarite line.\n\nA line after.\n",
  });
  const data = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown");
  mkdirSync(data, { recursive: true });
  const seeded = spawnSync(RequestTool, [data], { input: `${JSON.stringify({ request: { type: "workspace", path: folder } })}\n`, env: environment.env });
  assertEqual(seeded.status, 0, `the workspace seeded: ${seeded.stderr}`);
  const app = await startIn(context, environment, [paths["first.md"]]);
  await caretInWriting(app);
  // The folder opened from the sidebar's recent list, as the writer opens it.
  // The sidebar's key first leaves immersive mode, then shows the rail with the recent folders.
  const rail = () => app.evaluate(`return !document.querySelector("[data-testid=shell]")?.hasAttribute("data-immersive") && [...document.querySelectorAll(".recent-open")].some((b) => b.textContent.trim() === "documents");`);
  for (let i = 0; i < 4 && !(await rail()); i++) {
    press("ctrl+backslash");
    await sleep(800);
  }
  await waitFor(rail, "the folder in the recent list", TimeoutMs);
  await clickOn(app, ".recent-open", "documents");
  await waitFor(() => exists(app, ".tree-row"), "the workspace open", TimeoutMs);
  await caretInWriting(app);
  press("ctrl+shift+f");
  await waitFor(() => app.evaluate(`return document.activeElement?.classList.contains("search-field") ?? false;`), "the search field", TimeoutMs, { ignoreErrors: true });
  typeText("zanzibarite");
  press("Return");
  await waitFor(() => exists(app, ".search-hit"), "the hit listed", TimeoutMs);
  await clickOn(app, ".search-hit");
  await waitFor(() => app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.title?.endsWith("second.md") ?? false;`), "the hit's file in front", TimeoutMs);
  await waitFor(
    () => app.evaluate(`const sel = getSelection(); const p = sel.anchorNode?.parentElement?.closest(".writing-container:not([hidden]) .ProseMirror > p");
      return !!p && p.textContent.includes("zanzibarite") && document.activeElement?.closest(".ProseMirror") !== null;`),
    "the caret on the hit's line in the writing view",
    TimeoutMs,
  );
  typeText("Q");
  await sleep(PauseMs);
  press("ctrl+s");
  await waitFor(() => readFileSync(paths["second.md"], "utf8").includes("\n\nQThe zanzibarite line.\n"), "Q at the start of the hit's line in the file", TimeoutMs);
});

/** Clicks the middle of the first element matching `selector` (and holding `text`, when given) with the real pointer. */
async function clickOn(app, selector, text = null) {
  const [x, y] = await app.evaluate(`const r = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, [selector, text]);
  xdotool("mousemove", "--window", programWindow(app), String(x), String(y));
  xdotool("click", "1");
}

/** Where the find box says it is, and what has the keyboard. */
const findState = (app) =>
  app.evaluate(`return { position: document.querySelector(".find-position")?.textContent ?? null, field: document.activeElement === document.querySelector(".find-field input") };`);

test("a regular expression in the find box shows its count as the option is pressed, and Enter steps on, in both views", async (context) => {
  const { app } = await openStart(context, { name: "", file: "# Words\n\nw01 w02 and w03.\n\nMore w04 here.\n" });
  for (const view of ["writing", "source"]) {
    if (view === "source") await switchView(app, "source");
    press("ctrl+f");
    await waitFor(async () => (await findState(app)).field, "the find field", TimeoutMs);
    press("ctrl+a");
    typeText("w\\d+");
    await clickOn(app, ".find-option:nth-of-type(3)");
    await waitFor(async () => (await findState(app)).position === "1 / 4", `${view}: the count shown`, TimeoutMs);
    assert((await findState(app)).field, `${view}: the keyboard still in the field`);
    press("Return");
    await waitFor(async () => (await findState(app)).position === "2 / 4", `${view}: Enter steps to the second match`, TimeoutMs);
    press("Escape");
    await waitFor(async () => !(await exists(app, ".find-panel")), `${view}: the find box closed`, TimeoutMs);
  }
});

/** Kills the web process of the program's window and waits for its page to be loaded again, with a driver session on it. */
async function crashPage(app) {
  const [web] = app.webProcesses();
  process.kill(web, "SIGKILL");
  await waitFor(() => !app.webProcesses().includes(web), "the killed web process gone", TimeoutMs);
  await app.reconnect();
  await waitFor(async () => {
    try {
      return await exists(app, '[data-notice="page-reloaded"]');
    } catch (error) {
      if (/invalid session id/.test(String(error))) await app.reconnect();
      throw error;
    }
  }, "the reloaded page's notice", 60000);
  await focusProgram(app);
}

for (const key of ["english", "arabic"]) {
  const start = Starts[key];
  test(`after the page is loaded again the caret is where the writer left it in the writing view, and the next keys go there: ${start.name}`, async (context) => {
    const { environment, paths } = homeWith({ "doc.md": start.file });
    const app = await startAttachedProgram({ args: [paths["doc.md"]], environment });
    context.programs.push(app);
    await app.waitForReady();
    await focusProgram(app);
    await autosaveOff(app);
    await caretInWriting(app, { atEnd: false });
    // The caret at the end of the first paragraph of text.
    press("ctrl+Home", "Down", "End");
    typeText(" mid.");
    await sleep(PauseMs);
    const typed = await agree(app, "the words in the engine");
    // The window's snapshot, saved every second, holds the caret.
    await sleep(2500);
    await crashPage(app);
    await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror[contenteditable=true]");`), "the writing view back", 60000, { ignoreErrors: true });
    await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .ProseMirror").focus(); return true;`);
    typeText("Q");
    await sleep(PauseMs);
    const text = await agree(app, "Q in the engine");
    assertEqual(text, typed.replace(" mid.", " mid.Q"), "Q right after the words typed before the page ended");
    press("ctrl+s");
    await waitFor(() => readFileSync(paths["doc.md"], "utf8") === text, "the file saved", TimeoutMs);
  });
}
