// The version history and the difference dialog end to end. A file written and saved
// three times in the writing view keeps the text it was opened with as its oldest
// version: Ctrl+Shift+Y opens the history, choosing that version previews it with its
// changed block marked, "Restore all" puts the old text in the editor and one Ctrl+Z
// brings the new one back. Then a file changed by another process while its tab holds
// unsaved edits is compared from the notice and the editor's text kept: the file holds
// the editor text and a backup beside it the disk text. Last, the warning that the file
// changed on disk comes to the front over the information already up (the offer to be
// the default app, the restore just made), with its "View changes" one press away.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert, assertEqual, autosaveOff, clickWhenStill, exists, homeWithDocuments, isolatedEnvironment, pressKeys as keys, sleep, startProgram, test, waitFor, writingText,
} from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const click = (app, selector) => clickWhenStill(app, selector, TimeoutMs);
const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);


// The caret at the end of the writing view's paragraph that starts with `start`.
async function caretAfter(app, start) {
  const placed = await app.evaluate(
    `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
     const paragraph = [...editor.querySelectorAll(":scope > p")].find((p) => p.textContent.startsWith(arguments[0]));
     if (!paragraph) return false;
     editor.focus();
     const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
     let last = null;
     while (walker.nextNode()) last = walker.currentNode;
     window.getSelection().collapse(last, last.textContent.length);
     return true;`,
    [start],
  );
  assert(placed, `a paragraph starting "${start}"`);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
}

test("previews the oldest version with its changes marked, restores it whole and takes the restore back with Ctrl+Z", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "story.md");
  writeFileSync(path, "# Story\n\nThe first paragraph.\n\nThe second paragraph.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await writingText(app))?.includes("The second paragraph."), "the file in the writing view");

  for (const word of ["one", "two", "three"]) {
    await caretAfter(app, "The second");
    await keys(app, typing(` ${word}`));
    await waitUntil(async () => (await writingText(app))?.includes(` ${word}`), `"${word}" in the writing view`);
    await keys(app, chord([Keys.Control], "s"));
    await waitUntil(() => readFileSync(path, "utf8").includes(` ${word}\n`), `the save with "${word}"`);
  }
  const saved = "# Story\n\nThe first paragraph.\n\nThe second paragraph. one two three\n";
  assertEqual(readFileSync(path, "utf8"), saved, "the file after three saves");

  await keys(app, chord([Keys.Control, Keys.Shift], "y"));
  await waitUntil(() => exists(app, ".history-panel .history-row[data-version]"), "the versions in the history panel");
  await waitUntil(
    () => app.evaluate(`return !!document.activeElement?.closest(".history-panel");`),
    "the focus in the history panel",
  );
  const oldest = await app.evaluate(`return [...document.querySelectorAll(".history-row[data-version]")].pop().dataset.version;`);
  await click(app, `.history-row[data-version="${oldest}"]`);
  await waitUntil(() => exists(app, ".version-preview .history-changed"), "the changed block marked in the preview");
  const marked = await app.evaluate(`return [...document.querySelectorAll(".version-preview .history-changed")].map((e) => e.textContent);`);
  assertEqual(marked, ["The second paragraph."], "the marked block");
  await app.screenshot("history-preview");

  await click(app, ".history-restore-all");
  await waitUntil(async () => !(await exists(app, ".version-preview")), "the preview closed");
  await waitUntil(async () => {
    const text = await writingText(app);
    return text?.includes("The second paragraph.") && !text.includes("three");
  }, "the old text in the editor");
  assert(await exists(app, '[data-notice="history"]'), "the restore notice");

  await caretAfter(app, "The first");
  await keys(app, chord([Keys.Control], "z"));
  await waitUntil(async () => (await writingText(app))?.includes("The second paragraph. one two three"), "the new text back after one undo");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(
    async () => !(await exists(app, ".saved-state[data-unsaved]")) && readFileSync(path, "utf8") === saved,
    "the file after the undo, saved again",
  );
});

test("compares a file changed outside with the unsaved editor text and keeps the editor's, with the disk text backed up", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "notes.md");
  writeFileSync(path, "# Notes\n\nkept line\nold line\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await writingText(app))?.includes("old line"), "the file in the writing view");

  await autosaveOff(app, TimeoutMs);

  // "kept line" and "old line" are one paragraph: the caret goes after "old line".
  await caretAfter(app, "kept line");
  await keys(app, typing(" and mine"));
  await waitUntil(() => app.evaluate(`return !!document.querySelector(".saved-state[data-unsaved]");`), "the unsaved edit");
  await sleep(1200);
  writeFileSync(path, "# Notes\n\nkept line\nchanged outside\n");

  await waitUntil(() => exists(app, '[data-notice="file-status"] .notice-action'), "the external-change notice with its action");
  await click(app, '[data-notice="file-status"] .notice-action');
  await waitUntil(() => exists(app, ".difference-dialog .difference-lines .added"), "the difference in the dialog");
  const lines = await app.evaluate(
    `return [...document.querySelectorAll(".difference-dialog .difference-lines span")].map((s) => [s.className, s.textContent.trimEnd()]);`,
  );
  assert(lines.some(([tone, text]) => tone === "removed" && text === "-changed outside"), `the disk's line removed: ${JSON.stringify(lines)}`);
  assert(lines.some(([tone, text]) => tone === "added" && text === "+old line and mine"), `the editor's line added: ${JSON.stringify(lines)}`);
  await app.screenshot("difference-dialog");

  await click(app, '.difference-dialog [data-answer="mine"]');
  await waitUntil(async () => !(await exists(app, ".difference-dialog")), "the dialog closed");
  const mine = "# Notes\n\nkept line\nold line and mine\n";
  await waitUntil(() => readFileSync(path, "utf8") === mine, "the editor text on disk");
  const backups = readdirSync(folder).filter((name) => /^notes\.conflict-disk-[0-9a-f-]{36}\.md$/.test(name));
  assertEqual(backups.length, 1, `one disk backup beside the file: ${readdirSync(folder)}`);
  assertEqual(readFileSync(join(folder, backups[0]), "utf8"), "# Notes\n\nkept line\nchanged outside\n", "the disk text in the backup");
});

test("the warning of a file changed on disk comes to the front over the offer and the restore", async (context) => {
  // A home where Kavelu does not open Markdown files: the offer to become the default app stands.
  const environment = isolatedEnvironment({ markdownApp: false });
  const folder = join(environment.home, "documents");
  mkdirSync(folder);
  const path = join(folder, "letter.md");
  writeFileSync(path, "# Letter\n\nDear reader.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await writingText(app))?.includes("Dear reader."), "the file in the writing view");
  await waitUntil(() => exists(app, '[data-notice="default-app"]'), "the offer in front");

  await autosaveOff(app, TimeoutMs);
  await caretAfter(app, "Dear reader");
  await keys(app, typing(" Hello."));
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => readFileSync(path, "utf8").includes("Hello."), "the save");

  await keys(app, chord([Keys.Control, Keys.Shift], "y"));
  await waitUntil(() => exists(app, ".history-panel .history-row[data-version]"), "the versions in the history panel");
  // The pointer went to the status bar: at the window's edge it brings the sidebar back.
  await app.session.performActions([
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: "viewport", x: 1, y: 300 }] },
  ]);
  const oldest = await app.evaluate(`return [...document.querySelectorAll(".history-row[data-version]")].pop().dataset.version;`);
  await click(app, `.history-row[data-version="${oldest}"]`);
  await click(app, ".history-restore-all");
  await waitUntil(() => exists(app, '.notice[data-notice="history"]'), "the restore notice in front");
  await caretAfter(app, "Dear reader");
  await keys(app, typing(" Mine."));
  await waitUntil(() => exists(app, ".saved-state[data-unsaved]"), "the unsaved edit");
  await sleep(1200);
  writeFileSync(path, "# Letter\n\nDear reader. Theirs.\n");

  await waitUntil(() => exists(app, '.notice[data-notice="file-status"]'), "the warning in front");
  const banner = await app.evaluate(
    `const notice = document.querySelector(".notice");
     return { text: notice.querySelector(".notice-text").textContent, actions: [...notice.querySelectorAll(".notice-action")].map((b) => b.textContent), more: notice.querySelector(".notice-more")?.textContent };`,
  );
  assertEqual(banner, { text: "The file was changed by another program.", actions: ["View changes", "Save a copy"], more: "2 more" }, "the banner");
  const covered = await app.evaluate(
    `return [...document.querySelectorAll(".notice button")].filter((b) => {
       const r = b.getBoundingClientRect();
       return !b.contains(document.elementFromPoint(r.right - 2, r.top + r.height / 2));
     }).map((b) => b.textContent);`,
  );
  assertEqual(covered, [], "banner buttons covered at their end");
  await app.screenshot("history-warning-in-front");
  await click(app, '.notice[data-notice="file-status"] .notice-action');
  await waitUntil(() => exists(app, ".difference-dialog .difference-lines .added"), "the difference in the dialog");
});
