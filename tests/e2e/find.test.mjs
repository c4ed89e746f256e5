// Find and replace end to end: Ctrl+F over the source view steps through the matches
// with Enter and wraps around, replace-all is taken back by one undo, a match far into
// a paged document loads the stretch that holds it, and the sidebar's search lists a
// folder's hits and opens one at its line.
import { spawnSync } from "node:child_process";
import { mkdirSync, openSync, writeSync, closeSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, clickElement as click, exists, grayPixels, homeWithDocuments, isolatedEnvironment, pressKeys as keys, root, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const RequestTool = join(root, "build/tests/kavelu-request");
const DataFolderName = "ai.kavelu.markdown";
const Enter = "\uE007";
const Escape = "\uE00C";

const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const textOf = (app, selector) => app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);
const visibleText = (app) =>
  app.evaluate(`const content = document.querySelector(".source-pane .cm-content");
    return content ? [...content.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\\n") : null;`);

async function startWith(context, environment, files) {
  const app = await startProgram({ args: files, environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the mode buttons");
  await app.evaluate(`document.querySelectorAll(".view-switch button")[2].click();`);
  await waitUntil(() => exists(app, ".source-pane:not([hidden]) .cm-content"), "the source view shown");
  await click(app, ".source-pane .cm-content");
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".cm-content");`), "the caret in the editor");
  return app;
}

const position = (app) => textOf(app, ".find-position");

test("Ctrl+F steps through the matches and wraps; replace-all is one undo", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "fruit.md");
  const text = "# Fruit\n\n" + Array.from({ length: 7 }, (_, i) => `apple number ${i + 1}`).join("\n") + "\n";
  writeFileSync(path, text);
  const app = await startWith(context, environment, [path]);
  await waitUntil(async () => (await visibleText(app))?.includes("apple number 7"), "the file's text");

  await keys(app, chord([Keys.Control], "f"));
  await waitUntil(() => app.evaluate(`return document.activeElement?.closest(".find-panel") !== null && document.activeElement?.tagName === "INPUT";`), "the find field focused");
  await keys(app, typing("apple"));
  await keys(app, press(Enter));
  await waitUntil(async () => (await position(app)) === "1 / 7", "the first match on show");
  await keys(app, [...press(Enter), ...press(Enter)]);
  await waitUntil(async () => (await position(app)) === "3 / 7", "the third match on show");
  const marks = await app.evaluate(`return document.querySelectorAll(".source-pane .search-match").length;`);
  assertEqual(marks, 7, "every match marked");
  await keys(app, [...press(Enter), ...press(Enter), ...press(Enter), ...press(Enter), ...press(Enter)]);
  await waitUntil(async () => (await position(app)) === "1 / 7", "the steps wrapped around to the first match");

  await keys(app, chord([Keys.Control], "h"));
  await waitUntil(() => exists(app, ".find-replacement"), "the replacement row");
  await click(app, ".find-replacement");
  await keys(app, [...typing("pear"), ...chord([Keys.Control], Enter)]);
  await waitUntil(async () => !(await visibleText(app)).includes("apple"), "every apple replaced");
  assertEqual((await visibleText(app)).split("pear").length - 1, 7, "seven replacements");
  // The count is shown once the replaced text is handed to the engine, a moment after the view shows it.
  await waitUntil(async () => (await textOf(app, ".find-status"))?.length > 0, "the replacement count in the status line");

  await keys(app, press(Escape));
  await waitUntil(async () => !(await exists(app, ".find-panel")), "the panel closed");
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".cm-content");`), "the keyboard back in the text");
  await keys(app, chord([Keys.Control], "z"));
  await waitUntil(async () => (await visibleText(app)) === text, "one undo brings every apple back");
});

test("the writing view's find marks the matches of its blocks", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "rich.md");
  writeFileSync(path, "# Sky\n\nA *star* and a star.\n\n- one star\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the mode buttons");
  await app.evaluate(`document.querySelectorAll(".view-switch button")[0].click();`);
  await waitUntil(() => exists(app, ".writing-container:not([hidden]) .ProseMirror"), "the writing view shown");
  await click(app, ".writing-container .ProseMirror");
  await keys(app, chord([Keys.Control], "f"));
  await waitUntil(() => exists(app, ".writing-container .find-panel input"), "the find box over the writing view");
  await keys(app, [...typing("star"), ...press(Enter)]);
  await waitUntil(async () => (await position(app)) === "1 / 3", "three matches, the first on show");
  const marks = await app.evaluate(`return [...document.querySelectorAll(".writing-container .search-match")].map((m) => m.textContent);`);
  assertEqual(JSON.stringify(marks), JSON.stringify(["star", "star", "star"]), "the marks");
});

test("a match in a table row keeps the row's text on screen, and the table's bar keeps clear of the find panel", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "platforms.md");
  // A table taller than the window; the matched row is one of the striped ones, with a ground of its own.
  const rows = Array.from({ length: 40 }, (_, i) => (i === 29 ? "| Windows | Windows 10 and later |" : `| System ${i + 1} | note ${i + 1} |`));
  writeFileSync(path, `# Platforms\n\n| System | Notes |\n| --- | --- |\n${rows.join("\n")}\n`);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".writing-container:not([hidden]) .ProseMirror td"), "the table in the writing view");
  await click(app, ".writing-container .ProseMirror h1");
  // Ink where the matched row's first cell holds its word, on the window's pixels.
  const rowInk = async (name) => {
    const box = await app.evaluate(`
      const cell = [...document.querySelectorAll(".ProseMirror td")].find((td) => td.textContent === "Windows");
      const range = document.createRange();
      range.selectNodeContents(cell.querySelector("p"));
      const r = range.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };`);
    const pixels = grayPixels(await app.screenshot(name), box);
    return pixels.data.filter((level) => level < 128).length;
  };

  await keys(app, chord([Keys.Control], "h"));
  await waitUntil(() => exists(app, ".writing-container .find-panel .find-replacement"), "the find panel with its replacement row");
  await keys(app, [...typing("Windows 10"), ...press(Enter)]);
  await waitUntil(async () => (await position(app)) === "1 / 1", "the match on show");
  assert((await rowInk("find-table-match")) > 0, "the matched row's text is on screen");

  await click(app, ".writing-container .find-replacement");
  await keys(app, typing("Windows 11"));
  // "Replace all", the replacement row's last button.
  await app.evaluate(`[...[...document.querySelectorAll(".writing-container .find-panel .find-row")].at(-1).querySelectorAll("button")].at(-1).click();`);
  await waitUntil(() => app.evaluate(`return document.querySelector(".ProseMirror").textContent.includes("Windows 11 and later");`), "every match replaced");
  await waitUntil(() => exists(app, ".block-handles[data-commands]"), "the table's bar, with the table's top above the pane");
  // The panel grows by its status line a moment after the replacement: the bar moves down with it.
  await waitUntil(
    () => app.evaluate(`
      const a = document.querySelector(".block-handles").getBoundingClientRect();
      const b = document.querySelector(".writing-container .find-panel").getBoundingClientRect();
      return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;`),
    "the table's bar clear of the find panel",
    5000,
  );

  await keys(app, press(Escape));
  await waitUntil(async () => !(await exists(app, ".writing-container .find-panel")), "the panel closed");
  assert((await rowInk("find-table-closed")) > 0, "the row's text stays on screen once the panel is closed");
});

test("a match in a stretch of a paged document that is not loaded is loaded and shown", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "large.md");
  const line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
  const block = line.repeat(Math.ceil((1 << 20) / line.length));
  const fd = openSync(path, "w");
  for (let i = 0; i < 40; i++) {
    writeSync(fd, block);
    if (i === 37) writeSync(fd, "the zanzibarite is here\n");
  }
  closeSync(fd);
  const app = await startWith(context, environment, [path]);
  await waitUntil(async () => (await visibleText(app))?.includes("Lorem ipsum"), "the first stretch");
  assert(!(await visibleText(app)).includes("zanzibarite"), "the far stretch is not loaded at first");

  await keys(app, chord([Keys.Control], "f"));
  await waitUntil(() => exists(app, ".find-panel input"), "the find box");
  await keys(app, [...typing("zanzibarite"), ...press(Enter)]);
  await waitUntil(async () => (await position(app)) === "1 / 1", "the one match found", 60000);
  await waitUntil(async () => (await visibleText(app))?.includes("zanzibarite"), "the stretch with the match loaded", 60000);
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".source-pane .search-match-current")?.textContent ?? null;`).then((t) => t === "zanzibarite"),
    "the match marked as current",
  );
});

test("the sidebar's search lists a folder's hits and opens one at its line", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "notes");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "alpha.md"), "# Alpha\n\nnothing\nthe comet passes\n");
  writeFileSync(join(folder, "beta.md"), "# Beta\n\na comet again\n");
  const data = join(environment.env.XDG_DATA_HOME, DataFolderName);
  mkdirSync(data, { recursive: true });
  const seeded = spawnSync(RequestTool, [data], { input: `${JSON.stringify({ request: { type: "workspace", path: folder } })}\n`, env: environment.env });
  assertEqual(seeded.status, 0, `seeding the recent list: ${seeded.stderr}`);

  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".sidebar-switch"), "the window's frame");
  await app.request({ type: "recent" });
  if (!(await exists(app, ".recent-list"))) await click(app, ".sidebar-switch");
  await waitUntil(() => exists(app, ".recent-open"), "the folder in the recent list");
  await click(app, ".recent-open");
  await waitUntil(() => exists(app, ".tree-row"), "the workspace open");

  await keys(app, chord([Keys.Control, Keys.Shift], "f"));
  await waitUntil(() => exists(app, ".search-field"), "the search panel");
  // The field takes the keyboard as the panel opens: what the writer types goes there, not into a document.
  await waitUntil(() => app.evaluate(`return document.activeElement?.classList.contains("search-field") ?? false;`), "the search field focused");
  await keys(app, [...typing("comet"), ...press(Enter)]);
  await waitUntil(() => app.evaluate(`return document.querySelectorAll(".search-hit").length;`).then((n) => n === 2), "two hits listed");
  const hits = await app.evaluate(`return [...document.querySelectorAll(".search-hit")].map((b) => b.title + ":" + b.querySelector("small").textContent).sort();`);
  assertEqual(JSON.stringify(hits), JSON.stringify([`${join(folder, "alpha.md")}::4`, `${join(folder, "beta.md")}::3`]), "the hits");
  await app.evaluate(`[...document.querySelectorAll(".search-hit")].find((b) => b.title.endsWith("alpha.md")).click();`);
  await waitUntil(async () => (await visibleText(app))?.includes("the comet passes"), "the file opened");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".source-pane .cm-activeLine")?.textContent ?? null;`).then((t) => t === "the comet passes"),
    "the caret on the hit's line",
  );
});
