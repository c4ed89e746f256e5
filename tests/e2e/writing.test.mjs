// The writing view end to end: a real README opens in writing mode, the writer types a
// word into one of its paragraphs through the real keyboard and saves with the key; the
// file on disk must be the original bytes with only the typed text added.
import { copyFileSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, isolatedEnvironment, root, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const README = join(root, "ui/node_modules/@codemirror/state/README.md");

test("types a word into a paragraph of a real README in the writing view and saves only that word", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "README.md");
  copyFileSync(README, path);
  const original = readFileSync(path, "utf8");

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(
    () => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`),
    "the README in the writing view",
    TimeoutMs,
  );
  // The caret goes before the first words of the paragraph that starts "This package".
  const words = await app.evaluate(`
    const editor = document.querySelector(".writing-container .ProseMirror");
    const paragraph = [...editor.querySelectorAll(":scope > p")].find((p) => p.textContent.startsWith("This package"));
    if (!paragraph) return null;
    editor.focus();
    const text = paragraph.firstChild;
    const selection = window.getSelection();
    selection.collapse(text, 0);
    return text.textContent.slice(0, 30);`);
  assert(words, "a paragraph starting \"This package\"");
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view", TimeoutMs);
  await app.session.performActions([{ type: "key", id: "keyboard", actions: typing("Kavelu says: ") }]);
  await waitFor(
    () => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").textContent.includes("Kavelu says: This package");`),
    "the typed words in the writing view",
    TimeoutMs,
  );
  await app.session.performActions([{ type: "key", id: "keyboard", actions: chord([Keys.Control], "s") }]);
  const at = original.indexOf(words);
  const expected = original.slice(0, at) + "Kavelu says: " + original.slice(at);
  await waitFor(() => readFileSync(path, "utf8") === expected, "the saved bytes: the original with the typed words only", TimeoutMs);
  assertEqual(readFileSync(path, "utf8").length, original.length + "Kavelu says: ".length, "the saved length");
  await app.screenshot("writing-view");
});
