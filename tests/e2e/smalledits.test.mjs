// Small edits in the writing view with the writer's own keys: real X key events typed
// through xdotool into the program's window, as a keyboard types them. A footnote
// reference typed at a paragraph's end keeps the sentence's full stop, and the table
// dialog confirmed with Return makes the table of the size it shows.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assertEqual, exists, homeWithDocuments, programWindow, startProgram, test, waitFor, xdotool } from "./harness.mjs";

const TimeoutMs = 30000;
const waitUntil = (check, what) => waitFor(check, what, TimeoutMs, { ignoreErrors: true });

/** The program's window, and the caret put at the end of the writing view's first paragraph with a click. */
async function openAtParagraphEnd(context, text) {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "notes.md");
  writeFileSync(path, text);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".writing-container:not([hidden]) .ProseMirror p"), "the writing view");
  const window = programWindow(app);
  const end = await app.evaluate(`const range = document.createRange();
    range.selectNodeContents(document.querySelector(".writing-container:not([hidden]) .ProseMirror p"));
    const rects = range.getClientRects(); const r = rects[rects.length - 1];
    return { x: Math.round(r.right) - 1, y: Math.round(r.top + r.height / 2) };`);
  xdotool("mousemove", "--window", window, String(end.x), String(end.y), "click", "1");
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the text");
  xdotool("key", "End");
  // The pointer leaves the text, so no hover card or handle takes part.
  xdotool("mousemove", "--window", window, "5", "5");
  return { app, path };
}

/** Types through X with a short pause between keys, as a quick writer does. */
const type = (text) => xdotool("type", "--delay", "40", text);

/** Saves with the writer's key and compares the file, once the save has written it, with what the page shows. */
async function saved(app, path, expected, what) {
  const before = readFileSync(path, "utf8");
  xdotool("key", "ctrl+s");
  await waitUntil(() => readFileSync(path, "utf8") !== before, "the save");
  assertEqual(readFileSync(path, "utf8"), expected, what);
}

test("a footnote reference typed at a paragraph's end keeps the full stop in the sentence and the caret in the new footnote", async (context) => {
  const { app, path } = await openAtParagraphEnd(context, "# Notes\n\nA paragraph that ends\n");
  type(" here[^1].");
  await waitUntil(() => exists(app, ".ProseMirror .footnote-def"), "the new footnote line");
  type("The note");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".ProseMirror .footnote-def")?.textContent.startsWith("The note") ?? false;`),
    "the note typed in the footnote line",
  );
  await saved(app, path, "# Notes\n\nA paragraph that ends here[^1].\n\n[^1]: The note\n", "the sentence's full stop after the reference, the note in its line");
});

test("the table dialog confirmed with Return inserts a table of three columns and three rows", async (context) => {
  const { app, path } = await openAtParagraphEnd(context, "# Table\n\nBefore the table.\n");
  xdotool("key", "Return");
  xdotool("key", "ctrl+k");
  await waitUntil(() => app.evaluate(`return document.activeElement?.classList.contains("palette-input") ?? false;`), "the palette");
  type("Table");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command === "format.table";`),
    "the table command first in the palette",
  );
  xdotool("key", "Return");
  await waitUntil(() => app.evaluate(`return document.activeElement?.closest(".table-dialog") !== null;`), "the table dialog with the keyboard");
  xdotool("key", "Return");
  await waitUntil(() => exists(app, ".ProseMirror table"), "the table");
  const shape = await app.evaluate(`return [...document.querySelectorAll(".ProseMirror table tr")].map((row) => row.querySelectorAll("th, td").length);`);
  assertEqual(shape, [3, 3, 3], "three rows of three cells");
  type("a");
  await saved(app, path, "# Table\n\nBefore the table.\n\n| a  |    |    |\n| :- | :- | :- |\n|    |    |    |\n|    |    |    |\n", "the table of three columns");
});
