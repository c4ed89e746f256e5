// The editor end to end: a file named on the command line opens in the source view,
// the writer types through the real keyboard, formats with a key, saves with the save
// key and autosave, and follows a relative link with Ctrl-click; the bytes on disk are
// compared with what the writer typed, in the file's own encoding marks.
import { readFileSync, writeFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, sleep, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
const EditorTimeoutMs = 30000;

const waitUntil = (check, what, timeoutMs = EditorTimeoutMs) => waitFor(check, what, timeoutMs);

// The program opens the files of its command line once its window is up; these tests
// are about the source view, so the document is switched to it with the mode buttons.
async function startWith(context, environment, files) {
  const app = await startProgram({ args: files, environment });
  context.programs.push(app);
  await app.waitForReady();
  await showSource(app);
  return app;
}

async function showSource(app) {
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".view-switch button:not([disabled])");`), "the mode buttons");
  await app.evaluate(`document.querySelectorAll(".view-switch button")[2].click();`);
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".source-pane:not([hidden]) .cm-content");`), "the source view shown");
}

const visibleText = (app) =>
  app.evaluate(`const content = document.querySelector(".source-pane .cm-content");
    return content ? [...content.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\\n") : null;`);

const activeTab = (app) => app.evaluate(`return document.querySelector(".tab-button[aria-selected=true]")?.title ?? null;`);

function keys(app, actions) {
  return app.session.performActions([{ type: "key", id: "keyboard", actions }]);
}

// Puts the caret into the source view with a real click on its text.
async function clickIntoEditor(app) {
  const element = await app.session.findElement(".source-pane .cm-content");
  await app.session.performActions([
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pointerMove", origin: element, x: 0, y: 0 },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
      ],
    },
  ]);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".cm-content");`), "the caret in the editor");
}

const bytesOf = (path) => readFileSync(path);

test("types, bolds and saves with the keys, keeping the file's byte-order mark and CRLF line ends", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "notes.md");
  writeFileSync(path, Buffer.concat([BOM, Buffer.from("# Notes\r\n\r\nHello\r\n")]));

  const app = await startWith(context, environment, [path]);
  await waitUntil(async () => (await visibleText(app))?.includes("Hello"), "the file's text in the source view");
  await clickIntoEditor(app);
  await keys(app, [...chord([Keys.Control], Keys.End), ...typing("plain "), ...chord([Keys.Control], "b"), ...typing("bold")]);
  await waitUntil(async () => (await visibleText(app))?.includes("plain **bold**"), "the bold marks around the typed word");
  await keys(app, chord([Keys.Control], "s"));
  const saved = Buffer.concat([BOM, Buffer.from("# Notes\r\n\r\nHello\r\nplain **bold**")]);
  await waitUntil(() => bytesOf(path).equals(saved), "the saved bytes");
  await app.screenshot("editor-with-text");

  // Autosave: typed text reaches the file with no key pressed.
  await keys(app, [...chord([], Keys.End), ...typing(" and more")]);
  const autosaved = Buffer.concat([BOM, Buffer.from("# Notes\r\n\r\nHello\r\nplain **bold** and more")]);
  await waitUntil(() => bytesOf(path).equals(autosaved), "the autosaved bytes", 15000);
  // The bytes are on disk a moment before the engine's answer reaches the page.
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".saved-state")?.hasAttribute("data-unsaved") === false;`),
    "the status bar reading saved",
  );
});

test("opens a 20 MiB file and types at its end", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "large.md");
  const line = "A line of a large document, long enough to fill twenty mebibytes soon.\n";
  const count = Math.ceil((20 * 1024 * 1024) / line.length);
  writeFileSync(path, line.repeat(count));
  const size = statSync(path).size;

  const app = await startWith(context, environment, [path]);
  await waitUntil(async () => (await visibleText(app))?.includes("A line of a large document"), "the large file's first lines", 60000);
  await clickIntoEditor(app);
  await keys(app, [...chord([Keys.Control], Keys.End), ...typing("END")]);
  await waitUntil(async () => (await visibleText(app))?.includes("END"), "the typed text at the end");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => statSync(path).size === size + 3, "the saved large file", 60000);
  const bytes = bytesOf(path);
  assertEqual(bytes.subarray(bytes.length - line.length - 3).toString(), `${line}END`, "the end of the saved file");
});

test("Ctrl-click on a relative link opens the sibling file at its heading", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const from = join(folder, "from.md");
  writeFileSync(from, "# From\n\nRead [the second part](sibling.md#part-two) next.\n");
  writeFileSync(join(folder, "sibling.md"), "# Sibling\n\nIntro.\n\n" + "filler\n".repeat(80) + "\n## Part two\n\nHere.\n");

  const app = await startWith(context, environment, [from]);
  await waitUntil(async () => (await visibleText(app))?.includes("the second part"), "the linking document");
  const spot = await app.evaluate(`
    const content = document.querySelector(".source-pane .cm-content");
    const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent.indexOf("sibling.md");
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at + 2);
      range.setEnd(node, at + 3);
      const box = range.getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    }
    return null;`);
  assert(spot, "the link's place on screen");
  await app.session.performActions([
    { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: Keys.Control }, { type: "pause" }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: Keys.Control }] },
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pause" },
        { type: "pointerMove", origin: "viewport", x: spot.x, y: spot.y },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
        { type: "pause" },
      ],
    },
  ]);
  await waitUntil(async () => (await activeTab(app))?.includes("sibling.md"), "the sibling's tab in front");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".source-pane .cm-activeLine")?.textContent === "## Part two";`),
    "the caret on the linked heading",
  );
  const tabs = await app.evaluate(`return document.querySelectorAll(".tab-button").length;`);
  assertEqual(tabs, 2, "the sibling opened in a tab of its own");
});
