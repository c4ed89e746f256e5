// The writing view end to end: a real README opens in writing mode, the writer types a
// word into one of its paragraphs through the real keyboard and saves with the key; the
// file on disk must be the original bytes with only the typed text added.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

test("a long chapter, read on the reading workers, shows its character references decoded and saves only the typed mark", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "chapter.md");
  const blocks = [];
  for (let b = 0; b < 900; b++) blocks.push(b % 10 === 0 ? `## Section ${b / 10}` : `Paragraph ${b} with *some* **words** and \`code\`, hard\nwrapped onto a second line.`);
  blocks.push("Entities: &amp; &copy &AElig; &NotEqualTilde; &ThickSpace; &#x1F600; &#65; &nosuch; &amp");
  blocks.push("The last line of the chapter.");
  const original = blocks.join("\n\n") + "\n";
  writeFileSync(path, original);

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  // Far-off blocks are drawn as stand-ins: the document itself is read.
  const shown = await waitFor(
    () => app.evaluate(`
      const doc = document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.pmViewDesc?.node;
      return doc?.lastChild.textContent === "The last line of the chapter." ? doc.child(doc.childCount - 2).textContent : null;`),
    "the chapter's last line in the writing view",
    TimeoutMs,
  );
  assertEqual(shown, "Entities: & &copy Æ ≂̸ \u205F\u200A 😀 A &nosuch; &amp", "the character references as read");
  await app.evaluate(`document.querySelector(".writing-container .ProseMirror").focus();`);
  await waitFor(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view", TimeoutMs);
  await app.session.performActions([{ type: "key", id: "keyboard", actions: typing("!") }]);
  await app.session.performActions([{ type: "key", id: "keyboard", actions: chord([Keys.Control], "s") }]);
  const expected = original.replace("## Section 0", "## !Section 0");
  await waitFor(() => readFileSync(path, "utf8") === expected, "the saved bytes: the original with the typed mark only", TimeoutMs);
});
