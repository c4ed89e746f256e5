// The writing view's tools end to end, the way a writer uses them with the real mouse and
// keyboard: a click in the writing pane of the split view shows its line in the source pane;
// the format row's bold button; the link bar over a link at the caret; and a table dragged
// by its handle, saved, undone and saved again. Every saved byte is compared with the file.
// The floating bar over words just under the title hangs below their line, the title
// left as it was drawn; with room above a selection it hangs above.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, pixelsOf, pressKeys as keys, sleep, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const waitUntil = (check, what, options = {}) => waitFor(check, what, TimeoutMs, options);

async function open(context, name, text) {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, name);
  writeFileSync(path, text);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  // The view shows a chapter's head first, read-only; the tools come once the whole is in.
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror[contenteditable=true] > *");`), "the writing view, editable");
  return { app, path };
}

const mouse = (actions) => ({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions });

/** The middle of the first element the script finds (its `return` a element), in the window. */
async function middleOf(app, script) {
  const box = await app.evaluate(`const element = (() => { ${script} })();
    if (!element) return null;
    const rect = element.getBoundingClientRect();
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2), top: rect.top, bottom: rect.bottom };`);
  assert(box, `an element for ${script}`);
  return box;
}

async function click(app, x, y) {
  await app.session.performActions([
    mouse([{ type: "pointerMove", origin: "viewport", x, y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]),
  ]);
  await app.session.releaseActions();
}

/** Puts the selection into the writing view with the page's own selection, as a drag or a key would leave it. */
function selectInWriting(app, paragraphStart, word, collapse) {
  return app.evaluate(
    `const editor = document.querySelector(".writing-container .ProseMirror");
     const paragraph = [...editor.querySelectorAll("p")].find((p) => p.textContent.startsWith(arguments[0]));
     const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
     for (let text = walker.nextNode(); text; text = walker.nextNode()) {
       const at = text.textContent.indexOf(arguments[1]);
       if (at < 0) continue;
       editor.focus();
       const start = at + (arguments[2] ? 2 : 0);
       window.getSelection().setBaseAndExtent(text, start, text, arguments[2] ? start : at + arguments[1].length);
       return true;
     }
     return false;`,
    [paragraphStart, word, collapse],
  );
}

test("a click far down the writing pane of the split view marks that paragraph's line in the source and keeps the caret", async (context) => {
  const paragraphs = Array.from({ length: 200 }, (_, i) => `Paragraph ${i + 1} holds a sentence about the number ${i + 1}, long enough to be a line of its own.`);
  const { app } = await open(context, "long.md", paragraphs.join("\n\n") + "\n");
  await app.evaluate(`document.querySelector(".view-switch .mode-switch[data-mode=split]").click();`);
  await waitUntil(
    () => app.evaluate(`return !!document.querySelector(".source-pane:not([hidden]) .cm-content") && !document.querySelector(".writing-container[hidden]");`),
    "both panes",
  );
  // The writing pane is scrolled by hand to paragraph 170 (far past the source pane's first screen).
  await app.evaluate(`const p = [...document.querySelectorAll(".writing-container .ProseMirror > p")][169];
    const scroller = document.querySelector(".writing-scroll");
    scroller.scrollTop += p.getBoundingClientRect().top - scroller.getBoundingClientRect().top - 200;`);
  await sleep(300);
  const target = await middleOf(app, `return [...document.querySelectorAll(".writing-container .ProseMirror > p")][169];`);
  await click(app, target.x - 40, target.y);
  await waitUntil(
    () => app.evaluate(`const line = document.querySelector(".source-pane .cm-line.split-mark"); return line ? line.textContent : null;`).then((text) => text?.startsWith("Paragraph 170 ") ?? false),
    "the source line of paragraph 170 marked",
    { intervalMs: 40 },
  );
  const state = await app.evaluate(`const selection = window.getSelection();
    const node = selection.anchorNode;
    const element = node?.nodeType === 3 ? node.parentElement : node;
    return { focus: !!document.activeElement?.closest(".writing-container .ProseMirror"), paragraph: element?.closest("p")?.textContent.slice(0, 14) ?? null };`);
  assertEqual(state, { focus: true, paragraph: "Paragraph 170 " }, "the writing pane's caret and focus stay put");
  await app.screenshot("split-click-mark");
});

test("the format row's bold button makes the selected word bold and the save changes only that", async (context) => {
  const text = "# Notes\n\nKeep  this *line* as it is.\n\nMake one word stand out here.\n\n* a list\n* kept too\n";
  const { app, path } = await open(context, "bold.md", text);
  assert(await selectInWriting(app, "Make one", "word", false), "the word selected");
  // Immersive mode is on: the pointer at the window's top summons the bars, the format row with them.
  await app.session.performActions([mouse([{ type: "pointerMove", origin: "viewport", x: 600, y: 2 }])]);
  await waitUntil(() => app.evaluate(`return !!document.querySelector('.format-bar[data-variant=row]:not([hidden]) [data-command="format.strong"]');`), "the format row");
  const button = await middleOf(app, `return document.querySelector('.format-bar[data-variant=row] [data-command="format.strong"]');`);
  await click(app, button.x, button.y);
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".writing-container .ProseMirror strong");`), "the word bold in the view");
  await keys(app, chord([Keys.Control], "s"));
  const expected = text.replace("one word stand", "one **word** stand");
  await waitUntil(() => readFileSync(path, "utf8") === expected, "the saved file: the word bold, every other byte as it was");
});

test("the caret in a link brings the link bar naming the address as written, and Escape hides it", async (context) => {
  const text = "# Plan\n\nSee [the notes](notes/today%20list.md#plan) before Friday.\n";
  const { app } = await open(context, "links.md", text);
  assert(await selectInWriting(app, "See ", "the notes", true), "the caret in the link");
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".link-bar .link-address")?.textContent ?? null;`).then((shown) => shown === "notes/today%20list.md#plan"),
    "the link bar with the address as written",
  );
  assert(await app.evaluate(`return !document.querySelector('.link-bar [data-link-action="open"]').disabled;`), "the open button enabled");
  await keys(app, [{ type: "keyDown", value: Escape }, { type: "keyUp", value: Escape }]);
  await waitUntil(() => app.evaluate(`return !document.querySelector(".link-bar");`), "the link bar gone");
  await sleep(400);
  assert(await app.evaluate(`return !document.querySelector(".link-bar");`), "the link bar stays away while the caret stays in that link");
});

test("a table dragged by its handle two blocks down is saved moved, and one undo saves the file's bytes back", async (context) => {
  const text = "# Title\n\nIntro paragraph.\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\nFirst after.\n\nSecond after.\n\nThird after.\n";
  const { app, path } = await open(context, "table.md", text);
  const table = await middleOf(app, `return document.querySelector(".writing-container .ProseMirror table");`);
  // The handles answer the pointer's moves over the table, as a writer's hand makes them.
  let nudge = 0;
  await waitUntil(async () => {
    await app.session.performActions([mouse([{ type: "pointerMove", origin: "viewport", x: table.x + (nudge++ % 2), y: table.y }])]);
    return app.evaluate(`return !!document.querySelector('.block-handles[data-kind=table] [data-handle=move]');`);
  }, "the table's handles");
  const handle = await middleOf(app, `return document.querySelector('.block-handles [data-handle=move]');`);
  const second = await middleOf(app, `return [...document.querySelectorAll(".writing-container .ProseMirror > p")].find((p) => p.textContent === "Second after.");`);
  const drop = Math.round(second.top + (second.bottom - second.top) * 0.8);
  await app.session.performActions([
    mouse([
      { type: "pointerMove", origin: "viewport", x: handle.x, y: handle.y },
      { type: "pointerDown", button: 0 },
      { type: "pointerMove", origin: "viewport", x: handle.x, y: handle.y + 10, duration: 100 },
      { type: "pointerMove", origin: "viewport", x: handle.x, y: drop, duration: 400 },
      { type: "pause", duration: 300 },
      { type: "pointerUp", button: 0 },
    ]),
  ]);
  await app.session.releaseActions();
  const moved = "# Title\n\nIntro paragraph.\n\nFirst after.\n\nSecond after.\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\nThird after.\n";
  await waitUntil(
    () => app.evaluate(`return [...document.querySelector(".writing-container .ProseMirror").children].map((e) => e.tagName === "P" ? e.textContent : e.querySelector("table") || e.tagName === "TABLE" ? "table" : e.tagName).join("|");`)
      .then((order) => order.includes("Second after.|table|Third after.")),
    "the table between the second and third paragraphs",
  );
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => readFileSync(path, "utf8") === moved, "the saved file with the table moved, its bytes as written");
  await keys(app, chord([Keys.Control], "z"));
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => readFileSync(path, "utf8") === text, "the saved file back to its bytes");
});

test("the floating bar hangs below words under the title, leaving the title as drawn, and above words with room over them", async (context) => {
  const lines = Array.from({ length: 4 }, (_, i) => `Paragraph ${i + 2} has enough words to stand as a line of its own in the view.`);
  const { app } = await open(context, "bar.md", `# The title of it\n\nThe quick brown fox jumps over the lazy dog and runs away.\n\n${lines.join("\n\n")}\n`);
  // Where the bar, the selected words and the title stand, once the bar is up.
  const placed = () => app.evaluate(`const bar = document.querySelector(".floating-bar");
      const selection = window.getSelection();
      if (!bar || selection.isCollapsed) return null;
      const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
      return { bar: box(bar.getBoundingClientRect()), words: box(selection.getRangeAt(0).getBoundingClientRect()),
        title: box(document.querySelector(".writing-container .ProseMirror > h1").getBoundingClientRect()) };`);
  await selectInWriting(app, "The quick", "quick", true);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror") && !document.querySelector(".floating-bar");`), "the caret without a bar");
  const untouched = await app.screenshot("writingtools-bar-none");
  await selectInWriting(app, "The quick", "quick brown fox", false);
  const first = await waitUntil(placed, "the bar over the first paragraph's words");
  assert(first.bar.top >= first.words.bottom, `the bar below the words' line: ${JSON.stringify(first)}`);
  const title = { left: first.title.left, right: Math.min(first.title.right, 1200), top: first.title.top, bottom: first.title.bottom };
  const before = pixelsOf(untouched, title);
  const after = pixelsOf(await app.screenshot("writingtools-bar-below"), title);
  let changed = 0;
  for (let y = 0; y < before.height; y++) for (let x = 0; x < before.width; x++) if (before.at(x, y).join() !== after.at(x, y).join()) changed++;
  assertEqual(changed, 0, "pixels of the title that changed under the bar");

  await selectInWriting(app, "Paragraph 4", "enough words", false);
  const later = await waitUntil(async () => {
    const seen = await placed();
    return seen && seen.words.top > first.words.bottom + 40 ? seen : null;
  }, "the bar over words further down");
  assert(later.bar.bottom <= later.words.top, `the bar above words with room over them: ${JSON.stringify(later)}`);
});
