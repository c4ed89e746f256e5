// The settings page in the real window. The palette's "Settings" command opens it;
// a fold opened there is still open after the page is loaded again; "Clear all" of
// the version history asks first, naming the counts, and clears only once answered,
// after which the history is empty. In a home whose Markdown files another program
// opens, the window offers to become their application: the offer counts as made
// once shown, "Make Kavelu the default app" claims the types through GIO (as
// `xdg-mime` reads them back), and the settings then show the claim as done. The
// heading rules check draws and takes away the line under the first two heading
// levels of the writing view, as the window's pixels show. Closing the settings gives
// the caret back where it was and leaves either view where the writer scrolled it.
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert, assertEqual, clickElement, countNear, DesktopFileId, exists, homeWithDocuments, isolatedEnvironment, openPalette, pixelsOf, pressKeys as keys, rgbOf,
  startProgram, test, waitFor, writingText,
} from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const waitUntil = (check, what) => waitFor(check, what, TimeoutMs);

// Clicks once the target has stopped moving and shows whole in the window: the settings
// page grows in and scrolls, so the element must be in view from top to bottom.
async function click(app, selector) {
  let last = null;
  await waitUntil(async () => {
    const box = await app.evaluate(
      `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
       return r && r.width > 0 && r.top >= 0 && r.bottom <= innerHeight ? [r.left, r.top].join() : null;`,
      [selector],
    );
    const still = box !== null && box === last;
    last = box;
    return still;
  }, `${selector} in place`);
  await clickElement(app, selector);
}

// Brings an element of the settings page into view, so it can be clicked where a writer would.
const reveal = (app, selector) => app.evaluate(`document.querySelector(arguments[0])?.scrollIntoView({ block: "center" });`, [selector]);

async function openSettings(app) {
  await openPalette(app, TimeoutMs);
  await keys(app, typing("settings"));
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command === "view.settings";`),
    "the settings command",
  );
  await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await waitUntil(() => exists(app, ".settings-page[data-state=open]"), "the settings page");
}

const stats = async (app) => (await app.request({ type: "historyStats" })).ok;

test("the settings page opens from the palette, keeps a fold open across a reload, and asks before clearing the history", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "letter.md");
  writeFileSync(path, "# Letter\n\nA first line.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await writingText(app))?.includes("A first line."), "the file in the writing view");

  // A saved change, so the history keeps something to clear.
  await app.evaluate(
    `const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
     const text = [...editor.querySelectorAll(":scope > p")].pop().firstChild;
     editor.focus();
     window.getSelection().collapse(text, text.textContent.length);`,
  );
  await keys(app, typing(" More."));
  await waitUntil(async () => (await writingText(app))?.includes("More."), "the typed words");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => readFileSync(path, "utf8").includes("More."), "the save");
  await waitUntil(async () => (await stats(app))?.versions > 0, "a kept version");

  await openSettings(app);
  const parts = await app.evaluate(`return [...document.querySelectorAll(".settings-body > .settings-group")].map((e) => [...e.classList].find((c) => c.startsWith("settings-") && c !== "settings-group"));`);
  assertEqual(parts, ["settings-writing", "settings-appearance", "settings-language", "settings-history", "settings-entries", "settings-advanced"], "the six parts in order");
  assertEqual(await app.evaluate(`return document.querySelector('[data-fold="advanced"] .disclosure-content');`), null, "the advanced part starts folded");

  await reveal(app, '[data-fold="advanced"] > .disclosure-toggle');
  await click(app, '[data-fold="advanced"] > .disclosure-toggle');
  await waitUntil(() => exists(app, '[data-fold="advanced"] .disclosure-content .settings-reset'), "the advanced part open");
  assertEqual(await app.evaluate(`return localStorage.getItem("kavelu.settings.advanced");`), "open", "the fold's state in local storage");
  await app.screenshot("settings-advanced-open");

  // The page loaded again, as after a crash of its view: the fold opens as it was left.
  await app.evaluate(`location.reload();`);
  await waitUntil(
    () => app.evaluate(`return typeof window.__KAVELU__ === "object" && !!document.querySelector(".app-shell:not([aria-busy]) .topbar");`),
    "the reloaded window",
  );
  await openSettings(app);
  assertEqual(
    await app.evaluate(`return document.querySelector('[data-fold="advanced"] > .disclosure-toggle').getAttribute("aria-expanded");`),
    "true",
    "the advanced fold open again",
  );
  assertEqual(await app.evaluate(`return document.querySelector('[data-fold="display"] > .disclosure-toggle').getAttribute("aria-expanded");`), "false", "a fold never opened stays closed");

  await waitUntil(() => app.evaluate(`return document.querySelector(".history-stats")?.textContent.includes("versions: ");`), "the history statistics");
  // The counts as they stand when the question is asked: the save and the autosave
  // before it may each have kept a version.
  const kept = await stats(app);
  await reveal(app, ".history-clear");
  await click(app, ".history-clear");
  await waitUntil(() => exists(app, ".history-clear-dialog[data-state=open]"), "the question before clearing");
  const question = await app.evaluate(`return document.querySelector(".history-clear-dialog .dialog-body").textContent;`);
  assert(question.includes(`versions: ${kept.versions}`) && question.includes(`Files: ${kept.files}`), `the question names the counts: ${question}`);
  assertEqual(await app.evaluate(`return document.activeElement?.dataset.answer ?? null;`), "cancel", "Cancel is the default answer");
  assertEqual((await stats(app)).versions, kept.versions, "nothing is cleared while the question is asked");
  await app.screenshot("settings-clear-question");

  // Escape answers the question alone; the page stays.
  await keys(app, [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }]);
  await waitUntil(async () => !(await exists(app, ".history-clear-dialog")), "the question gone");
  assert(await exists(app, ".settings-page"), "the settings page still open");
  assertEqual((await stats(app)).versions, kept.versions, "Cancel keeps every version");

  await click(app, ".history-clear");
  await click(app, '.history-clear-dialog [data-answer="clear"]');
  await waitUntil(async () => (await stats(app))?.versions === 0, "the history empty");
  assertEqual(await stats(app), { bytes: 0, files: 0, versions: 0 }, "nothing kept");
  await waitUntil(() => app.evaluate(`return document.querySelector(".history-stats")?.textContent.includes("versions: 0");`), "the row showing an empty history");
  assertEqual(await app.evaluate(`return document.querySelector(".history-clear").disabled;`), true, "Clear all disabled with nothing kept");
});

test("offers once to open Markdown files, claims them through GIO, and the settings show the claim", async (context) => {
  const environment = isolatedEnvironment({ markdownApp: false });
  const app = await startProgram({ environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, '[data-notice="default-app"]'), "the offer");
  const offer = await app.evaluate(
    `const notice = document.querySelector('[data-notice="default-app"]');
     return { text: notice.querySelector(".notice-text").textContent, actions: [...notice.querySelectorAll(".notice-action")].map((b) => b.textContent) };`,
  );
  assertEqual(offer, { text: "Kavelu isn’t the default app for Markdown files.", actions: ["Make Kavelu the default app", "Not now", "Don’t ask again"] });
  await waitUntil(async () => (await app.request({ type: "settings" })).ok?.defaultAppAskedAt > 0, "the offer counted as made");
  await app.screenshot("settings-default-app-offer");

  await click(app, '[data-notice="default-app"] .notice-action');
  await waitUntil(async () => !(await exists(app, '[data-notice="default-app"]')), "the offer gone");
  const query = (type) => execFileSync("xdg-mime", ["query", "default", type], { env: app.env, encoding: "utf8" }).trim();
  await waitUntil(() => query("text/markdown") === DesktopFileId, "Kavelu as the Markdown application");
  assert(!(await exists(app, ".notice-error")), "the claim reported no failure");

  await openSettings(app);
  await reveal(app, '[data-fold="advanced"] > .disclosure-toggle');
  await click(app, '[data-fold="advanced"] > .disclosure-toggle');
  await waitUntil(() => app.evaluate(`return document.querySelector(".default-app-markdown")?.disabled === true;`), "the claim shown as done");
  assertEqual(await app.evaluate(`return document.querySelector(".default-app-text")?.disabled;`), false, "plain text not claimed yet");
});

test("the sample letter opens in the writing view with its quick settings card, which follows its tab and closes on Escape", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(() => exists(app, ".welcome .link-button"), "the welcome view's sample choice");
  await click(app, ".welcome .link-button");
  await waitUntil(async () => (await writingText(app))?.includes("readingMinutes"), "the sample in the writing view");
  const first = await app.evaluate(
    `return { tab: document.querySelector(".tab-button[aria-selected=true]")?.title, heading: document.querySelector(".writing-container:not([hidden]) .ProseMirror h1")?.textContent };`,
  );
  assertEqual(first.tab, first.heading, "the tab is named by the letter's heading");
  await waitUntil(() => exists(app, ".app-shell[data-quick-settings] .quick-settings"), "the quick settings card");
  await app.screenshot("settings-sample-card");

  await click(app, '.quick-settings [data-theme-choice="night"]');
  await waitUntil(() => app.evaluate(`return document.documentElement.dataset.theme === "night";`), "the card's theme applied");
  await waitUntil(async () => (await app.request({ type: "settings" })).ok?.theme === "night", "the card's theme stored");

  // Another tab in front hides the card; back on the sample it shows again.
  await keys(app, chord([Keys.Control], "n"));
  await waitUntil(async () => !(await exists(app, ".quick-settings")), "the card hidden behind another tab");
  await keys(app, chord([Keys.Control], "1"));
  await waitUntil(() => exists(app, ".quick-settings"), "the card back with its tab");

  // Escape from the text closes it.
  await app.evaluate(`document.querySelector(".writing-container:not([hidden]) .ProseMirror").focus();`);
  await keys(app, [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }]);
  await waitUntil(async () => !(await exists(app, ".quick-settings")), "the card closed by Escape");
  assertEqual(await app.evaluate(`return document.querySelector(".app-shell").hasAttribute("data-quick-settings");`), false);
});

test("the heading rules check draws the line under level-one and level-two headings and takes it away", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "ruled.md");
  writeFileSync(path, "# The title\n\nA first paragraph.\n\n## A section\n\nA second paragraph.\n\n### A smaller one\n\nThe last paragraph.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await writingText(app))?.includes("The last paragraph."), "the file in the writing view");
  const escape = [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }];
  // The pixels of the rule's colour in the strip just under each heading, as a share of the strip's width.
  const ruled = async (name) => {
    const seen = await app.evaluate(`return ["h1", "h2", "h3"].map((tag) => {
        const heading = document.querySelector(".writing-container:not([hidden]) .ProseMirror > " + tag);
        const box = heading.getBoundingClientRect();
        return { tag, box: { left: box.left + 4, right: box.right - 4, top: Math.floor(box.bottom) - 1, bottom: Math.floor(box.bottom) + 6 },
          rule: getComputedStyle(document.querySelector(".writing-container:not([hidden]) .ProseMirror > h1"), "::after").backgroundColor };
      });`);
    const file = await app.screenshot(name);
    return Object.fromEntries(seen.map(({ tag, box, rule }) => {
      const pixels = pixelsOf(file, box);
      return [tag, Math.round((countNear(pixels, rgbOf(rule), 10) / pixels.width) * 10) / 10];
    }));
  };
  const toggle = async () => {
    await openSettings(app);
    const index = await app.evaluate(`return [...document.querySelectorAll(".settings-writing .settings-check")].findIndex((label) => label.textContent.trim() === "Heading rules");`);
    assert(index >= 0, "a Heading rules check among the writing options");
    await app.evaluate(`document.querySelectorAll(".settings-writing .settings-check")[arguments[0]].scrollIntoView({ block: "center" });`, [index]);
    // The checks are the group's labels, one after the other (the focus unit's place is not one).
    await click(app, `.settings-writing label.settings-check:nth-of-type(${index + 1}) input`);
    await keys(app, escape);
    await waitUntil(async () => !(await exists(app, ".settings-page")), "the settings page closed");
  };
  const none = { h1: 0, h2: 0, h3: 0 };
  assertEqual(await ruled("settings-heading-rules-default"), none, "no rule while the setting is off (its default)");
  assertEqual(await app.evaluate(`return document.querySelector("[data-testid=shell]").getAttribute("data-heading-rules");`), "off", "the shell says the rules are off");
  await toggle();
  const on = await ruled("settings-heading-rules-on");
  assert(on.h1 >= 0.9 && on.h2 >= 0.9 && on.h3 === 0, `a rule under the title and the section, none under the third level: ${JSON.stringify(on)}`);
  await toggle();
  assertEqual(await ruled("settings-heading-rules-off"), none, "the rules gone again with the check");
});

// The settings, opened from the palette or by their key from the text, give the caret
// back where it was and leave the view where the writer scrolled it, in both views.
for (const view of ["writing", "source"]) {
  test(`closing the settings leaves the ${view} view where it was scrolled, the caret in its place`, async (context) => {
    const { environment, folder } = homeWithDocuments();
    const path = join(folder, view === "writing" ? "scrolled.md" : "scrolled.txt");
    writeFileSync(path, Array.from({ length: 1500 }, (_, n) => `Line ${n} of a long chapter.\n\n`).join(""));
    const app = await startProgram({ args: [path], environment });
    context.programs.push(app);
    await app.waitForReady();
    const text = view === "writing" ? ".writing-container:not([hidden]) .ProseMirror" : ".source-pane .cm-content";
    const scroller = view === "writing" ? ".writing-container:not([hidden]) .writing-scroll" : ".source-pane .cm-scroller";
    const lines = view === "writing" ? `${text} > p` : `${text} > .cm-line`;
    await waitUntil(() => exists(app, `${text}[contenteditable=true]`), `the ${view} view`);
    // The caret goes before the first letter of the tenth line where a writer clicks.
    const spot = await waitUntil(
      () => app.evaluate(`const line = [...document.querySelectorAll(arguments[0])].find((l) => l.textContent.startsWith("Line 10 "));
        const walker = line && document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
        const node = walker?.nextNode();
        if (!node) return null;
        const range = document.createRange();
        range.setStart(node, 0);
        range.setEnd(node, 1);
        const box = range.getBoundingClientRect();
        return { x: Math.round(box.left + 1), y: Math.round(box.top + box.height / 2) };`, [lines]),
      "the tenth line",
    );
    await app.session.performActions([{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", origin: "viewport", x: spot.x, y: spot.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
    }]);
    const scrollTop = () => app.evaluate(`return document.querySelector(arguments[0]).scrollTop;`, [scroller]);
    const escape = [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }];
    for (const how of ["palette", "key"]) {
      await app.evaluate(`const s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight;`, [scroller]);
      // The view settles first: blocks drawn anew at the end can move it as they are measured.
      let last = null;
      await waitUntil(async () => {
        const now = await scrollTop();
        const still = now > 20000 && now === last;
        last = now;
        return still;
      }, "the view still at the chapter's end");
      const before = last;
      if (how === "palette") await openSettings(app);
      else {
        await keys(app, chord([Keys.Control], ","));
        await waitUntil(() => exists(app, ".settings-page[data-state=open]"), "the settings page");
      }
      await keys(app, escape);
      await waitUntil(async () => !(await exists(app, ".settings-page")), "the settings page closed");
      await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(arguments[0]);`, [text]), "the caret back in the text");
      // A frame for anything that would still move the view.
      await app.evaluate(`return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`);
      assertEqual(await scrollTop(), before, `the ${view} view where it was scrolled after the settings opened from the ${how}`);
    }
    await keys(app, typing("X"));
    await waitUntil(
      () => app.evaluate(`return [...document.querySelectorAll(arguments[0])].some((l) => l.textContent.startsWith("XLine 10 "));`, [lines]),
      "the letter typed at the caret's place",
    );
  });
}
