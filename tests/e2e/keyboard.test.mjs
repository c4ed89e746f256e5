// The window from the keyboard alone, `document.activeElement` read after every key: a
// fresh start puts the keyboard on the welcome screen and a new document's caret in its
// text; the palette keeps Tab inside and gives the keyboard back on Escape, as quick
// open, the "⋯" menu (one Tab stop, moved with the arrow keys) and the assistant do;
// Tab from a selection reaches the floating bar's buttons and Escape there goes back to
// the text, with and without the assistant; the theme cards and the sidebar's panels
// move with the arrows; the history's list is one Tab stop that Escape leaves in two
// steps; and the find panel says the match on show in its live region.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, exists, homeWithDocuments, isolatedEnvironment, openPalette, pressKeys as keys, seedSettings, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Key = { Tab: "\uE004", Escape: "\uE00C", Left: "\uE012", Up: "\uE013", Right: "\uE014", Down: "\uE015", Home: Keys.Home, End: Keys.End, Enter: Keys.Enter };
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const until = (check, what) => waitFor(check, what, TimeoutMs);

/** What holds the keyboard, described by the first of `selectors` it matches (or its tag). */
const holder = (app, selectors) =>
  app.evaluate(
    `const active = document.activeElement;
     if (!active || active === document.body) return "body";
     return arguments[0].find((s) => active.matches(s) || active.closest(s)) ?? active.tagName.toLowerCase() + "." + active.className;`,
    [selectors],
  );

/** Presses `key` and waits until the keyboard is on `selector`. */
async function pressTo(app, key, selector, what = selector) {
  await keys(app, Array.isArray(key) ? key : press(key));
  await until(async () => (await holder(app, [selector])) === selector, `${what} holding the keyboard (it is on ${await holder(app, [selector])})`);
}

const inText = ".writing-container:not([hidden]) .ProseMirror";
const textOf = (app) => app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? "";`, [inText]);

/** Selects the first word of the paragraph that starts with `start` from the keyboard: caret before it, then Shift+Ctrl+Right. */
async function selectWordOf(app, start) {
  await app.evaluate(
    `const paragraph = [...document.querySelectorAll(arguments[0] + " p")].find((p) => p.textContent.startsWith(arguments[1]));
     document.querySelector(arguments[0]).focus();
     getSelection().collapse(paragraph.firstChild, 0);`,
    [inText, start],
  );
  await keys(app, chord([Keys.Control, Keys.Shift], Key.Right));
}

async function floatingBarTakesTab(app, kind) {
  await until(() => exists(app, `.floating-bar[data-kind="${kind}"]`), `the ${kind} bar over the selection`);
  await pressTo(app, Key.Tab, ".floating-bar", "the bar's first button");
  const first = await app.evaluate(`return document.activeElement.outerHTML.slice(0, 80);`);
  await pressTo(app, Key.Tab, ".floating-bar", "the bar's next button");
  assert((await app.evaluate(`return document.activeElement.outerHTML.slice(0, 80);`)) !== first, "the second Tab moves along the bar");
  await pressTo(app, Key.Escape, inText, "the text, after Escape on the bar");
  assert((await app.evaluate(`return getSelection().toString().length;`)) > 0, "the selection kept");
  await until(() => exists(app, `.floating-bar[data-kind="${kind}"]`), "the bar back over the selection");
}

test("from a fresh start the keyboard reaches everything: welcome, new text, palette, quick open, the ⋯ menu, the floating bar", async (context) => {
  const app = await startProgram({ environment: isolatedEnvironment() });
  context.programs.push(app);
  await app.waitForReady();
  await until(async () => (await holder(app, [".welcome .primary"])) === ".welcome .primary", "the welcome's first button holding the keyboard");
  await pressTo(app, Key.Enter, inText, "the new document's text");
  await keys(app, typing("Written from the keys alone."));
  await until(async () => (await textOf(app)) === "Written from the keys alone.", "the typed words in the document");

  await openPalette(app);
  for (const key of [press(Key.Tab), press(Key.Tab), chord([Keys.Shift], Key.Tab)]) {
    await keys(app, key);
    assertEqual(await holder(app, [".palette-input"]), ".palette-input", "Tab stays in the palette");
  }
  assert(await exists(app, ".palette"), "the palette stays open");
  await pressTo(app, Key.Escape, inText, "the text, after Escape in the palette");
  assert(!(await exists(app, ".palette")), "the palette closed");
  await keys(app, chord([Keys.Control, Keys.Shift], "o"));
  await until(() => exists(app, ".palette[data-mode=files] .palette-input"), "quick open");
  await pressTo(app, Key.Escape, inText, "the text, after Escape in quick open");

  // The immersive window shows its top bar to a keyboard that goes there.
  await app.evaluate(`document.querySelector(".more-button").focus();`);
  await pressTo(app, Key.Enter, ".more-menu [role^=menuitem]", "the menu's first row");
  const rows = await app.evaluate(`return [...document.querySelectorAll(".more-menu [role^=menuitem]")].map((r) => [r.dataset.command, r.tabIndex, r.disabled]);`);
  assert(rows.length > 10 && rows.every(([, tabIndex]) => tabIndex === -1), `no row is a Tab stop of its own: ${JSON.stringify(rows)}`);
  const enabled = rows.filter(([, , disabled]) => !disabled).map(([id]) => id);
  const onRow = () => app.evaluate(`return document.activeElement?.dataset.command ?? null;`);
  assertEqual(await onRow(), enabled[0], "the first enabled row");
  for (const [key, expected] of [[Key.Down, enabled[1]], [Key.End, enabled.at(-1)], [Key.Down, enabled[0]], [Key.Up, enabled.at(-1)], [Key.Home, enabled[0]]]) {
    await keys(app, press(key));
    await until(async () => (await onRow()) === expected, `${expected} after the key`);
  }
  await pressTo(app, Key.Escape, ".more-button", "the menu's button, after Escape");
  assert(!(await exists(app, ".more-menu")), "the menu closed");

  // Immersive, as a fresh start is: the full bar over a selection.
  await app.evaluate(`document.querySelector(arguments[0]).focus();`, [inText]);
  await selectWordOf(app, "Written");
  await floatingBarTakesTab(app, "selection");
});

test("with a document open: the caret in it, the assistant's bar, the theme cards, the panels, the history and the find count", async (context) => {
  const { environment, folder } = homeWithDocuments();
  seedSettings(environment, { immersive: false });
  const path = join(folder, "notes.md");
  writeFileSync(path, "# Notes\n\nSome words to select.\n\nA note about a note.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(async () => (await holder(app, [inText])) === inText, "the caret in the document at start");
  await keys(app, typing("Typed "));
  await until(async () => (await textOf(app)).includes("Typed "), "typing reaches the text at once");

  await app.request({
    type: "configureAi",
    config: {
      enabled: true, provider: "custom", model: "any-model", customBaseUrl: "http://127.0.0.1:9/v1", showAuthorship: true,
      proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
    },
  });
  await app.evaluate(`window.dispatchEvent(new Event("focus"));`);
  await selectWordOf(app, "Some");
  await floatingBarTakesTab(app, "ai");

  // The assistant, opened from the palette beside the text, gives the keyboard back to the text when it closes.
  await openPalette(app);
  await keys(app, [...typing("AI assistant"), ...press(Key.Enter)]);
  await until(() => exists(app, ".ai-dialog select"), "the assistant");
  await app.evaluate(`document.querySelector(".ai-dialog select").focus();`);
  assertEqual(await holder(app, [".ai-dialog"]), ".ai-dialog", "the keyboard in the assistant");
  await pressTo(app, Key.Escape, inText, "the text, after the assistant closed");

  // The theme cards: one Tab stop, the card in use; Right moves to the next and chooses it.
  await keys(app, chord([Keys.Control], ","));
  await until(() => exists(app, ".settings-page .theme-grid"), "the settings");
  const stops = await app.evaluate(`return [...document.querySelectorAll(".settings-page .theme-card")].filter((c) => c.tabIndex === 0).map((c) => c.dataset.themeChoice);`);
  assertEqual(stops, ["paper"], "the card in use is the group's one stop");
  await app.evaluate(`document.querySelector('.settings-page .theme-card[tabindex="0"]').focus();`);
  const cards = await app.evaluate(`return [...document.querySelectorAll(".settings-page .theme-card")].map((c) => c.dataset.themeChoice);`);
  const next = cards[cards.indexOf("paper") + 1];
  await pressTo(app, Key.Right, `.settings-page .theme-card[data-theme-choice="${next}"]`, `the ${next} card`);
  await until(() => app.evaluate(`return document.documentElement.dataset.theme === arguments[0] && document.activeElement.getAttribute("aria-checked") === "true";`, [next]), `the ${next} theme chosen`);
  await pressTo(app, Key.Left, '.settings-page .theme-card[data-theme-choice="paper"]', "the paper card again");
  await until(() => app.evaluate(`return document.documentElement.dataset.theme === "paper";`), "paper chosen again");
  await pressTo(app, Key.Escape, inText, "the text, after the settings closed");

  // The sidebar's panels: arrows, Home and End bring each forward, its panel named by its tab.
  await keys(app, chord([Keys.Control], "\\"));
  await until(() => exists(app, ".sidebar-panels [role=tab]"), "the sidebar");
  await app.evaluate(`document.querySelector(".sidebar-panels [role=tab][tabindex='0']").focus();`);
  const panel = () => app.evaluate(
    `const tab = document.activeElement;
     const shown = document.getElementById(tab.getAttribute("aria-controls"));
     return [tab.getAttribute("aria-label"), tab.getAttribute("aria-selected"), shown?.getAttribute("role"), shown?.getAttribute("aria-labelledby") === tab.id];`,
  );
  assertEqual(await panel(), ["Files", "true", "tabpanel", true], "the Files tab");
  for (const [key, name] of [[Key.Right, "Search"], [Key.End, "History"], [Key.Right, "Files"], [Key.Left, "History"], [Key.Home, "Files"]]) {
    await keys(app, press(key));
    await until(async () => JSON.stringify(await panel()) === JSON.stringify([name, "true", "tabpanel", true]), `the ${name} panel in front`);
  }

  // The history's list: reached with Tab from its filters, stepped with the arrows; Escape
  // in the preview comes back to the list, a second Escape to the document.
  await keys(app, chord([Keys.Control, Keys.Shift], "y"));
  await until(() => exists(app, ".history-row[data-version]"), "the versions");
  await until(async () => (await holder(app, [".history-current"])) === ".history-current", "the Current row holding the keyboard");
  await app.evaluate(`document.querySelector(".history-filters button").focus();`);
  await pressTo(app, Key.Tab, ".history-filters button:last-child", "the second filter");
  await pressTo(app, Key.Tab, ".history-current", "the list's row, after Tab from the filters");
  await pressTo(app, Key.Down, ".history-row[data-version]", "the first version");
  await until(() => exists(app, ".version-preview"), "the version on show");
  await app.evaluate(`document.querySelector(".version-preview .history-more").focus();`);
  await pressTo(app, Key.Escape, ".history-current", "the list, after Escape in the preview");
  assert(!(await exists(app, ".version-preview")), "the preview closed");
  await pressTo(app, Key.Escape, inText, "the text, after the second Escape");

  await keys(app, chord([Keys.Control], "f"));
  await until(async () => (await holder(app, [".find-panel input"])) === ".find-panel input", "the find field");
  // The field starts from the selection; the writer types over it.
  await keys(app, [...chord([Keys.Control], "a"), ...typing("a note"), ...press(Key.Enter)]);
  await until(
    () => app.evaluate(`return document.querySelector(".find-panel [role=status]")?.textContent.includes("Match 1 of 2") ?? false;`),
    "the match on show said in the live region",
  );
  await app.screenshot("keyboard-find");
});
