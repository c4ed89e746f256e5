// The writing view end to end: a real README opens in writing mode, the writer types a
// word into one of its paragraphs through the real keyboard and saves with the key; the
// file on disk must be the original bytes with only the typed text added.
import { execFileSync } from "node:child_process";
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

test("a chapter switched to the source view as its first screen is drawn shows the whole text there with the caret carried, and loses nothing on the way back", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "chapter.md");
  const blocks = [];
  // Short enough to be read whole at once: a longer one shows its first blocks first.
  for (let b = 0; b < 600; b++) blocks.push(b % 10 === 0 ? `## Section ${b / 10}` : `Paragraph ${b} with *some* **words** and \`code\`, hard\nwrapped onto a second line.`);
  blocks.push("The last line of the chapter.");
  const original = blocks.join("\n\n") + "\n";
  writeFileSync(path, original);

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  // In the frame that first shows the chapter, with the writing view's caret at its start, the
  // writer switches to the source view: the source view is built then, if it was not yet.
  const switched = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const step = () => {
      const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
      const heading = editor && [...editor.querySelectorAll(":scope > h2")].find((h) => h.textContent === "Section 0");
      const button = document.querySelector(".view-switch .mode-switch[data-mode=source]");
      if (!heading || !button || button.disabled || heading.getBoundingClientRect().height === 0 || !editor.contains(document.activeElement)) return requestAnimationFrame(step);
      const built = !!document.querySelector(".source-pane .cm-editor");
      // As a click does, the button takes the keyboard first.
      button.focus();
      button.click();
      done({ built });
    };
    step();`);
  console.log(`  (the source view was ${switched.built ? "already" : "not yet"} built when the writer switched)`);
  const source = await waitFor(
    () => app.evaluate(`
      const pane = document.querySelector(".source-pane:not([hidden])");
      const view = pane?.querySelector(".cm-content")?.cmTile?.root?.view;
      // The switch gives the source view the keyboard once it has put the caret.
      if (!view || !document.querySelector(".writing-container[hidden]") || document.activeElement !== view.contentDOM) return null;
      const head = view.state.selection.main.head;
      return { text: view.state.doc.toString(), line: view.state.doc.lineAt(head).text, column: head - view.state.doc.lineAt(head).from };`),
    "the source view on screen with the keyboard",
    TimeoutMs,
  );
  assertEqual(source.text, original, "the source view's text");
  assertEqual(source.line, "## Section 0", "the caret's line in the source view, the heading the writing view's caret was in");

  await app.session.performActions([{ type: "key", id: "keyboard", actions: typing("Z") }]);
  await app.evaluate(`const button = document.querySelector(".view-switch .mode-switch[data-mode=writing]"); button.focus(); button.click();`);
  // The letter typed in the source view at the carried caret is in the writing view's heading.
  const expected = original.slice(0, source.column) + "Z" + original.slice(source.column);
  await waitFor(
    () => app.evaluate(`
      const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
      const doc = editor?.pmViewDesc?.node;
      return doc?.lastChild.textContent === "The last line of the chapter." && editor.querySelector(":scope > h2")?.textContent === arguments[0];`, [expected.slice(3, expected.indexOf("\n"))]),
    "the chapter back in the writing view with the typed letter",
    TimeoutMs,
  );
  await app.session.performActions([{ type: "key", id: "keyboard", actions: chord([Keys.Control], "s") }]);
  await waitFor(() => readFileSync(path, "utf8") === expected, "the saved bytes: the original with the typed letter only", TimeoutMs);
  await app.screenshot("writing-chapter-back");
});

test("a long chapter left far down the writing view opens there again at the next start, not at the end of its first screen", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "chapter.md");
  const blocks = [];
  for (let b = 0; b < 1500; b++) blocks.push(b % 10 === 0 ? `## Section ${b / 10}` : `Paragraph ${b} with some words, hard\nwrapped onto a second line and a third\nline of words to fill it out.`);
  writeFileSync(path, blocks.join("\n\n") + "\n");
  const editable = `return document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.getAttribute("contenteditable") === "true";`;
  // The first paragraph in view, and where the scroller stands.
  const place = `const scroller = document.querySelector(".writing-container:not([hidden]) .writing-scroll");
    const top = scroller.getBoundingClientRect().top;
    const first = [...scroller.querySelectorAll(".ProseMirror > p")].find((block) => block.getBoundingClientRect().bottom > top + 5);
    return { scrollTop: scroller.scrollTop, first: first?.textContent.split(" with")[0] ?? null };`;

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(editable), "the whole chapter in the writing view", TimeoutMs, { ignoreErrors: true });
  await app.evaluate(`const scroller = document.querySelector(".writing-container:not([hidden]) .writing-scroll"); scroller.scrollTop = scroller.scrollHeight * 0.4;`);
  const left = await waitFor(async () => {
    const seen = await app.evaluate(place);
    return seen.scrollTop > 10000 && seen.first ? seen : null;
  }, "the place far down the chapter", TimeoutMs);
  // The window's tabs and their places, as the page stores them a moment after they change.
  const database = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown", "kavelu.sqlite3");
  await waitFor(() => {
    const rows = execFileSync("sqlite3", [database, "SELECT value FROM window_sessions WHERE id = 'main'"], { encoding: "utf8" });
    return rows.includes(`"writingScroll":${left.scrollTop}`);
  }, "the place stored", TimeoutMs, { intervalMs: 200, ignoreErrors: true });
  await app.evaluate(`setTimeout(() => window.__KAVELU__.invoke("close_window", { quitting: true }).catch(() => {}), 50); return true;`);
  await waitFor(() => app.processes().length === 0, "the program to end with its window", TimeoutMs);
  await app.close();
  context.programs.length = 0;

  const again = await startProgram({ environment });
  context.programs.push(again);
  await again.waitForReady();
  await waitFor(() => again.evaluate(editable), "the whole chapter again", TimeoutMs, { ignoreErrors: true });
  const found = await waitFor(async () => {
    const seen = await again.evaluate(place);
    return seen.first === left.first ? seen : null;
  }, `${left.first} first in view again (left at ${left.scrollTop} px)`, TimeoutMs, { intervalMs: 200, ignoreErrors: true });
  assertEqual(found.scrollTop, left.scrollTop, "the scroller's place");
});
