// Unsaved work after a crash, end to end. Two files and a new document are typed in
// with autosave off and the program is killed with SIGKILL. At the next start the
// tabs come back with the unsaved text, each recovered file's tab titled with its
// file's name and a notice saying where it came from; Ctrl+S writes an unchanged file
// after one confirmation, and a file changed meanwhile opens the difference instead.
// With "Restore windows" off the recovery is offered in the notice and leads back to
// its file the same way.
import { closeSync, existsSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, autosaveOff, clickWhenStill, closeLastWindow, exists, homeWithDocuments, pressKeys as keys, programWindow, seedSettings, sleep, startProgram, test, waitFor, writingText, xdotool } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const click = (app, selector) => clickWhenStill(app, selector, TimeoutMs);
const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);
const textOf = (app, selector) => app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

/** The tab strip as the writer reads it: each tab's label, with "●" when it holds unsaved work. */
const tabTitles = (app) =>
  app.evaluate(`return [...document.querySelectorAll(".tabs .tab-button")].map((b) => b.querySelector(".tab-label").textContent + (b.querySelector(".tab-dirty") ? "●" : ""));`);

async function selectTab(app, label) {
  await app.evaluate(
    `[...document.querySelectorAll(".tabs .tab-button")].find((b) => b.querySelector(".tab-label").textContent === arguments[0]).click();`,
    [label],
  );
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".tabs .tab-button[aria-selected=true] .tab-label")?.textContent === arguments[0];`, [label]),
    `the tab ${label} in front`,
  );
}

// The caret at the end of the writing view's last paragraph.
async function caretAtEnd(app) {
  await app.evaluate(
    `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
     editor.focus();
     const paragraph = [...editor.querySelectorAll(":scope > p")].at(-1);
     const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
     let last = null;
     while (walker.nextNode()) last = walker.currentNode;
     window.getSelection().collapse(last, last.textContent.length);`,
  );
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
}

async function typeAtEnd(app, label, words) {
  await selectTab(app, label);
  await waitUntil(async () => (await writingText(app)) !== null, `${label} in the writing view`);
  await caretAtEnd(app);
  await keys(app, typing(words));
  await waitUntil(async () => (await writingText(app))?.endsWith(words), `"${words}" typed in ${label}`);
}

// The engine's text of a document.
const engineText = async (app, id) => (await app.request({ type: "chunk", id, from: 0, length: 262144 })).ok?.text ?? null;

// Kills the program as a crash would, once its window snapshot names every tab's
// recovery and the engine holds every tab's typing (each text ends as `endings` say).
async function crash(context, app, endings) {
  await waitUntil(async () => {
    const saved = (await app.request({ type: "windowSession" })).ok;
    if (saved?.tabs?.length !== endings.length || !saved.tabs.every((tab) => tab.recoveryId)) return false;
    const texts = await Promise.all(saved.tabs.map((tab) => engineText(app, tab.recoveryId)));
    return endings.every((ending) => texts.some((text) => text?.trimEnd().endsWith(ending)));
  }, "the window snapshot naming each tab's recovery, with all the typing in the engine");
  for (const pid of app.processes()) process.kill(pid, "SIGKILL");
  await waitUntil(() => app.processes().length === 0, "the program killed");
  await app.close();
  context.programs.splice(context.programs.indexOf(app), 1);
  rmSync(app.env.KAVELU_STARTUP_METRICS, { force: true });
}

async function restart(context, environment) {
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  return app;
}

test("recovered tabs keep their files' names and Save leads back to each file", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const on = join(folder, "autosave-on.md");
  const other = join(folder, "other.md");
  writeFileSync(on, "# On\n\nThe first file.\n");
  writeFileSync(other, "# Other\n\nThe second file.\n");
  const first = await startProgram({ args: [on, other], environment });
  context.programs.push(first);
  await first.waitForReady();
  await waitUntil(async () => (await tabTitles(first)).length === 2, "both files in tabs");
  await autosaveOff(first, TimeoutMs);
  await typeAtEnd(first, "autosave-on.md", " Mine.");
  await typeAtEnd(first, "other.md", " Also mine.");
  await keys(first, chord([Keys.Control], "n"));
  await waitUntil(async () => (await tabTitles(first)).length === 3, "the new document's tab");
  await waitUntil(
    () => first.evaluate(
      `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
       editor?.focus();
       return !!editor && document.activeElement === editor && editor.textContent === "";`,
    ),
    "the caret in the new document",
  );
  await keys(first, typing("Nothing saved yet"));
  await waitUntil(async () => (await tabTitles(first)).every((title) => title.endsWith("●")), "three unsaved tabs");
  await crash(context, first, [" Mine.", " Also mine.", "Nothing saved yet"]);
  assertEqual([readFileSync(on, "utf8"), readFileSync(other, "utf8")], ["# On\n\nThe first file.\n", "# Other\n\nThe second file.\n"], "the files untouched");

  // The other file changes while the program is down.
  writeFileSync(other, "# Other\n\nChanged meanwhile.\n");
  const app = await restart(context, environment);
  await waitUntil(async () => (await tabTitles(app)).length === 3, "the three tabs back");
  for (const label of ["autosave-on.md", "other.md", "Untitled.md"]) await selectTab(app, label);
  assertEqual(await tabTitles(app), ["autosave-on.md●", "other.md●", "Untitled.md●"], "the recovered tabs' titles");
  await waitUntil(async () => (await writingText(app)) === "Nothing saved yet", "the new document's text");
  // The pointer at the top edge brings the tab strip into the picture.
  await app.session.performActions([
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: "viewport", x: 600, y: 1 }] },
  ]);
  await app.screenshot("recovered-tabs");

  await selectTab(app, "autosave-on.md");
  await waitUntil(async () => (await writingText(app)) === "OnThe first file. Mine.", "the recovered text");
  await waitUntil(() => exists(app, '[data-notice="recovered-from"]'), "the notice of where the text came from");
  assertEqual(await textOf(app, '[data-notice="recovered-from"] .notice-text'), `Recovered from ${on}. Not saved to that file yet.`, "the notice");
  await app.screenshot("recovered-tab");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => exists(app, ".confirm-dialog"), "the confirmation");
  assertEqual(await textOf(app, ".confirm-dialog .dialog-body"), `Save the recovered text to ${on}? It replaces the file’s current contents.`, "the question");
  await app.screenshot("recovered-save-confirmation");
  await click(app, '.confirm-dialog button[type="submit"]');
  await waitUntil(() => readFileSync(on, "utf8") === "# On\n\nThe first file. Mine.\n", "the recovered text in its file");
  await waitUntil(async () => (await tabTitles(app))[0] === "autosave-on.md", "the tab saved");
  await waitUntil(async () => !(await exists(app, '[data-notice="recovered-from"]')), "the notice gone");

  // Changed on disk: no question, the difference; keeping mine writes it over a backup.
  await selectTab(app, "other.md");
  await waitUntil(async () => (await writingText(app)) === "OtherThe second file. Also mine.", "the second recovered text");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => exists(app, ".difference-dialog .difference-lines .added"), "the difference with the changed file");
  assert(!(await exists(app, ".confirm-dialog")), "no confirmation over a changed file");
  const lines = await app.evaluate(
    `return [...document.querySelectorAll(".difference-dialog .difference-lines span")].map((s) => [s.className, s.textContent.trimEnd()]);`,
  );
  assert(lines.some(([tone, text]) => tone === "removed" && text === "-Changed meanwhile."), `the disk's line: ${JSON.stringify(lines)}`);
  assert(lines.some(([tone, text]) => tone === "added" && text === "+The second file. Also mine."), `the recovered line: ${JSON.stringify(lines)}`);
  assertEqual(readFileSync(other, "utf8"), "# Other\n\nChanged meanwhile.\n", "the changed file not written");
  await app.screenshot("recovered-difference");
  await click(app, '.difference-dialog [data-answer="mine"]');
  await waitUntil(() => readFileSync(other, "utf8") === "# Other\n\nThe second file. Also mine.\n", "the recovered text over the changed file");
  const backups = readdirSync(folder).filter((name) => /^other\.conflict-disk-[0-9a-f-]{36}\.md$/.test(name));
  assertEqual(backups.map((name) => readFileSync(join(folder, name), "utf8")), ["# Other\n\nChanged meanwhile.\n"], "the disk text kept beside it");
  await waitUntil(async () => (await tabTitles(app))[1] === "other.md", "the second tab saved");
});

test("with Restore windows off the offered recovery leads back to its file", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "notes.md");
  writeFileSync(path, "# Notes\n\nKept on disk.\n");
  const first = await startProgram({ args: [path], environment });
  context.programs.push(first);
  await first.waitForReady();
  await autosaveOff(first, TimeoutMs);
  await typeAtEnd(first, "notes.md", " Typed.");
  const settings = (await first.request({ type: "settings" })).ok;
  assertEqual((await first.request({ type: "configure", settings: { ...settings, restoreSession: false, autosave: false } })).err, undefined, "settings stored");
  await crash(context, first, [" Typed."]);

  const app = await restart(context, environment);
  await waitUntil(() => exists(app, '[data-notice="recoveries"] .notice-action'), "the recoveries notice");
  assertEqual(await textOf(app, '[data-notice="recoveries"] .notice-text'), "Recovered unsaved documents: 1", "the notice");
  await click(app, '[data-notice="recoveries"] .notice-action');
  await waitUntil(async () => (await tabTitles(app)).includes("notes.md●"), "the recovered tab titled with its file");
  await waitUntil(async () => (await writingText(app)) === "NotesKept on disk. Typed.", "the recovered text");
  await waitUntil(() => exists(app, '[data-notice="recovered-from"]'), "the notice of where it came from");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => exists(app, ".confirm-dialog"), "the confirmation");
  await click(app, '.confirm-dialog button[type="submit"]');
  await waitUntil(() => readFileSync(path, "utf8") === "# Notes\n\nKept on disk. Typed.\n", "the recovered text in its file");
  await waitUntil(async () => (await tabTitles(app)).includes("notes.md"), "the tab saved");
});

// The driver's view of the program's windows, and a switch to the one whose page has the label.
const handles = (app) => app.session.send("GET", "/window/handles");
async function switchToLabel(app, label) {
  return waitUntil(async () => {
    for (const handle of await handles(app)) {
      await app.session.send("POST", "/window", { handle });
      if ((await app.evaluate("return window.__KAVELU__ ? window.__KAVELU__.label : null;").catch(() => null)) === label) return true;
    }
    return false;
  }, `the window ${label}`);
}

/** The labels of the recoveries notice's buttons, and whether each button and the × lie inside the window. */
const recoveriesNotice = (app) =>
  app.evaluate(`const notice = document.querySelector('[data-notice="recoveries"]');
    if (!notice) return null;
    const inside = (el) => { const r = el.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth && r.width > 0; };
    const buttons = [...notice.querySelectorAll(".notice-action")];
    return { labels: buttons.map((b) => b.textContent.replace(/ · .*$/, "")), inside: buttons.every(inside), dismiss: inside(notice.querySelector(".notice-dismiss")) };`);

/** Brings the recoveries notice to the front with the slot's "more" button, as the writer does, once it holds `count` drafts. */
async function recoveriesInFront(app, count) {
  await waitUntil(async () => {
    if ((await recoveriesNotice(app))?.labels.length === count) return true;
    if (await exists(app, ".notice-more")) await click(app, ".notice-more");
    return false;
  }, `the recoveries notice offering ${count} drafts in front`);
  return recoveriesNotice(app);
}

test("a second window offers only the recoveries no other window holds, its notice's buttons inside it", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const tabs = ["first.md", "second.md"];
  const loose = Array.from({ length: 11 }, (_, i) => `draft-${String(i + 1).padStart(2, "0")}-with-a-long-name.md`);
  for (const name of [...tabs, ...loose]) writeFileSync(join(folder, name), `# ${name}\n\nOn disk.\n`);
  const first = await startProgram({ args: tabs.map((name) => join(folder, name)), environment });
  context.programs.push(first);
  await first.waitForReady();
  await waitUntil(async () => (await tabTitles(first)).length === 2, "both files in tabs");
  await autosaveOff(first, TimeoutMs);
  for (const name of tabs) await typeAtEnd(first, name, " Unsaved.");
  // Drafts of files no tab shows: the engine journals them as it does any unsaved text.
  for (const name of loose) {
    const opened = (await first.request({ type: "open", path: join(folder, name) })).ok;
    assertEqual((await first.request({ type: "edit", id: opened.id, revision: opened.revision, changes: [{ from: 0, to: 0, insert: "Mine. " }] })).err, undefined, `${name} edited`);
  }
  await crash(context, first, [" Unsaved.", " Unsaved."]);

  // The tabs come back holding their recoveries; the others are offered, every button in reach.
  const app = await restart(context, environment);
  await waitUntil(async () => (await tabTitles(app)).length === 2, "the two tabs back");
  const offered = await recoveriesInFront(app, loose.length);
  const drafts = loose.map((name) => `Restore ${join(folder, name)}`);
  assertEqual(offered.labels.sort(), drafts, "the first window's offer");
  assert(offered.inside && offered.dismiss, `the buttons and the × inside the window: ${JSON.stringify(offered)}`);
  await app.screenshot("recoveries-notice-wrapped");

  // A new window from the writer's own keys offers the same drafts, and none of the tabs' work.
  const window = programWindow(app);
  // A click in the text gives the window the keyboard, as the writer's would.
  const spot = await app.evaluate(`const r = document.querySelector(".writing-container:not([hidden]) .ProseMirror p").getBoundingClientRect();
    return [Math.round(r.left + 4), Math.round(r.top + r.height / 2)];`);
  xdotool("mousemove", "--window", window, String(spot[0]), String(spot[1]), "click", "1");
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the keyboard in the first window");
  const label = await app.evaluate("return window.__KAVELU__.label;");
  xdotool("key", "ctrl+shift+n");
  await waitUntil(async () => (await handles(app)).length === 2, "the second window");
  for (const handle of await handles(app)) {
    await app.session.send("POST", "/window", { handle });
    if ((await app.evaluate("return window.__KAVELU__ ? window.__KAVELU__.label : null;").catch(() => null)) !== label) break;
  }
  const second = await recoveriesInFront(app, loose.length);
  assertEqual(second.labels.sort(), drafts, "the second window's offer: the drafts no window holds");
  assert(second.inside && second.dismiss, `the second window's buttons and × inside it: ${JSON.stringify(second)}`);
  await app.screenshot("recoveries-second-window");
  await switchToLabel(app, label);
  assertEqual(await tabTitles(app), ["first.md●", "second.md●"], "the first window keeps its tabs");
});

// The text of the view in front: the writing view's, else the source view's lines.
const shownText = (app) =>
  app.evaluate(`const writing = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
    if (writing) return writing.textContent;
    return [...document.querySelectorAll(".cm-content .cm-line")].map((line) => line.textContent).join("\\n");`);

// Keys typed moments before a crash come back in either view: the journal never waits
// for the pause after typing, nor for the one before an edit is sent. Real keys go into
// the window for over a second, the program is killed 100 ms after the last one, and
// the next start brings every key back.
for (const view of ["writing", "source"]) {
  test(`keys typed 100 ms before a kill in the ${view} view come back`, async (context) => {
    const { environment, folder } = homeWithDocuments();
    const path = join(folder, `${view}.md`);
    writeFileSync(path, "# Kept\n\nThe first line.\n");
    seedSettings(environment, { mode: view, autosave: false });
    const first = await startProgram({ args: [path], environment });
    context.programs.push(first);
    await first.waitForReady();
    const text = view === "writing" ? ".writing-container:not([hidden]) .ProseMirror" : ".cm-content";
    await waitUntil(async () => (await exists(first, text)) && (await shownText(first))?.includes("The first line."), `the file in the ${view} view`);
    // A click into the text gives the window the keyboard, as the writer's would.
    const window = programWindow(first);
    const spot = await first.evaluate(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return [Math.round(r.left + 8), Math.round(r.top + 8)];`, [text]);
    xdotool("mousemove", "--window", window, String(spot[0]), String(spot[1]), "click", "1");
    await waitUntil(() => first.evaluate(`return !!document.activeElement?.closest(arguments[0]);`, [text]), "the keyboard in the text");
    xdotool("key", "ctrl+End");
    const typed = "Every key typed before the kill comes back";
    xdotool("type", "--delay", "30", typed);
    await sleep(100);
    for (const pid of first.processes()) process.kill(pid, "SIGKILL");
    await waitUntil(() => first.processes().length === 0, "the program killed");
    await first.close();
    context.programs.splice(context.programs.indexOf(first), 1);
    rmSync(first.env.KAVELU_STARTUP_METRICS, { force: true });
    assertEqual(readFileSync(path, "utf8"), "# Kept\n\nThe first line.\n", "the file as it was");

    const app = await restart(context, environment);
    // The draft is offered, or its tab came back with the window.
    await waitUntil(async () => (await exists(app, '[data-notice="recoveries"] .notice-action')) || (await tabTitles(app)).some((title) => title.endsWith("●")),
      "the unsaved keys offered");
    if (await exists(app, '[data-notice="recoveries"] .notice-action')) await click(app, '[data-notice="recoveries"] .notice-action');
    const expected = `The first line.${view === "writing" ? "" : "\n"}${typed}`;
    await waitUntil(async () => (await shownText(app))?.includes(expected), `every key back: "${typed}"`, 10000)
      .catch(async (error) => { throw new Error(`${error.message}; shown: ${JSON.stringify(await shownText(app))}`); });
  });
}

// A damaged database never keeps the program from starting: the first start after it
// opens its window, says what happened and where the damaged copy lies, and offers
// the draft the recovery folder holds.
test("the first start after a damaged database says so and offers the recovery folder's drafts", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "notes.md");
  writeFileSync(path, "# Notes\n\nKept words.\n");
  const first = await startProgram({ args: [path], environment });
  context.programs.push(first);
  await first.waitForReady();
  await autosaveOff(first, TimeoutMs);
  await typeAtEnd(first, "notes.md", " Typed.");
  await waitUntil(async () => (await first.request({ type: "recoveries" })).ok?.length === 1, "the draft journaled");
  await closeLastWindow(first);
  await first.close();
  context.programs.splice(context.programs.indexOf(first), 1);
  rmSync(first.env.KAVELU_STARTUP_METRICS, { force: true });

  // Another program writes over the database's first bytes.
  const data = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown");
  const database = join(data, "kavelu.sqlite3");
  assert(!existsSync(`${database}-wal`) || readFileSync(`${database}-wal`).length === 0, "the database closed cleanly");
  const handle = openSync(database, "r+");
  writeSync(handle, Buffer.alloc(100, 0x5a), 0, 100, 0);
  closeSync(handle);
  const damaged = readFileSync(database);

  const app = await restart(context, environment);
  await waitUntil(() => exists(app, '[data-notice="database-set-aside"]'), "the notice of the damaged database");
  const told = await textOf(app, '[data-notice="database-set-aside"] .notice-text');
  const aside = readdirSync(data).find((name) => name.startsWith("kavelu.sqlite3.damaged-") && !name.endsWith("-wal") && !name.endsWith("-shm"));
  assert(aside, `the damaged copy in ${readdirSync(data).join(", ")}`);
  assertEqual(told, `The program's database was damaged and could not be opened, so a new one was started. The damaged file was kept at ${join(data, aside)}. Drafts left in the recovery folder are offered here.`, "the notice");
  assert(readFileSync(join(data, aside)).equals(damaged), "the damaged copy kept byte for byte");
  await app.screenshot("damaged-database");
  // Read and put away, it gives way to the draft it announced.
  await click(app, '[data-notice="database-set-aside"] .notice-dismiss');
  await waitUntil(() => exists(app, '[data-notice="recoveries"] .notice-action'), "the recovery folder's draft offered");
  await click(app, '[data-notice="recoveries"] .notice-action');
  await waitUntil(async () => (await shownText(app))?.startsWith("NotesKept words."), "the draft as its journal began");
});
