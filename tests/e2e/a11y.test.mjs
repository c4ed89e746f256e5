// What a screen reader and a keyboard meet, checked by axe-core injected into the real
// window: the writing, source and split views of a document long enough to scroll,
// the palette, the "⋯" menu, the settings, conversion and publish dialogs, the find and
// history panels with a version on show, the assistant and its settings, the status
// bar's details and the quick settings card (each theme swatch named on screen and to a
// screen reader alike), in the Paper and Night themes: with the bars shown, and in the default
// immersive mode in the English and Arabic interfaces, where the status bar is a faint
// corner that counts a word selected in the writing view. Any violation of serious or
// critical impact fails, named with the elements it was found on.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, exists, homeWithDocuments, openPalette, pressKeys as keys, root, seedSettings, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const Right = "\uE014";
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const until = (check, what) => waitFor(check, what, TimeoutMs);
const AxeSource = readFileSync(join(root, "ui/node_modules/axe-core/axe.min.js"), "utf8");
// The check that names shown text missing from a control's name is off in axe by default.
const AxeOptions = { resultTypes: ["violations"], rules: { "label-content-name-mismatch": { enabled: true } } };

/** The serious and critical violations on the window as it stands, one line each. */
async function violations(app) {
  if (!(await app.evaluate(`return typeof window.axe === "object";`))) await app.evaluate(`${AxeSource}\nreturn true;`);
  // Colours are measured on a window at rest: a dialog fading in is still see-through,
  // and one about to fade in (drawn clear for its first frame) has no transition yet.
  await until(
    () => app.evaluate(`return !document.querySelector("[data-state=opening], [data-state=closing]") &&
      document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity);`),
    "the window at rest",
  );
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() =>
       axe.run(document, arguments[0]).then(
         (result) => done(result.violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) =>
           v.id + " (" + v.impact + "): " + v.nodes.slice(0, 4).map((n) => n.target.join(" ") + " — " + n.failureSummary.replace(/\\s+/g, " ")).join("; "))),
         (error) => done(["axe failed: " + error]),
       )));`,
    [AxeOptions],
  );
}

/**
 * Each theme swatch in `container` is named by its theme, on screen under its picture and
 * to a screen reader alike, and no two share a name: Night and Violet night look alike.
 */
async function swatchNames(app, found, screen, container) {
  const cards = await app.evaluate(
    `return [...document.querySelectorAll(arguments[0] + " .theme-card")].map((card) => {
       const shown = card.innerText.trim();
       return { id: card.dataset.themeChoice, shown, name: (card.getAttribute("aria-label") ?? shown).trim() };
     });`,
    [container],
  );
  if (cards.length < 6) found.push(`${screen}: ${cards.length} theme swatches, not six`);
  for (const card of cards) {
    if (!card.shown || card.shown !== card.name) found.push(`${screen}: the ${card.id} swatch shows "${card.shown}" and is named "${card.name}"`);
  }
  const names = cards.map((card) => card.shown);
  if (new Set(names).size !== names.length) found.push(`${screen}: two swatches share a name (${names.join(", ")})`);
}

async function checkScreen(app, found, screen) {
  for (const line of await violations(app)) found.push(`${screen}: ${line}`);
}

/** Runs a command from the "⋯" menu, as a writer picks it there. */
async function fromMenu(app, command) {
  await app.evaluate(`document.querySelector(".more-button").click();`);
  await until(() => exists(app, `.more-menu [data-command="${command}"]`), `${command} in the menu`);
  await app.evaluate(`document.querySelector('.more-menu [data-command="${command}"]').click();`);
}

async function closeWith(app, key, selector) {
  await keys(app, press(key));
  await until(async () => !(await exists(app, selector)), `${selector} closed`);
}

const showMode = async (app, index, selector) => {
  await app.evaluate(`document.querySelectorAll(".view-switch button")[${index}].click();`);
  await until(() => exists(app, selector), selector);
};

const Looks = [
  ...["paper", "night"].map((theme) => ({ theme, language: "en", immersive: false })),
  ...["paper", "night"].flatMap((theme) => ["en", "ar"].map((language) => ({ theme, language, immersive: true }))),
];

/** The status bar's count of one word selected, as the interface language writes it. */
const oneWordSelected = (language) =>
  JSON.parse(readFileSync(join(root, "ui/src/i18n/locales", `${language}.json`), "utf8"))["ui.selectedCountOne"].replace("{{count}}", "1");

for (const { theme, language, immersive } of Looks) {
  const look = immersive ? `the default immersive mode, the ${language} interface and the ${theme} theme` : `the ${theme} theme with the bars shown`;
  test(`axe finds nothing serious on any screen in ${look}`, async (context) => {
    const { environment, folder } = homeWithDocuments();
    seedSettings(environment, { immersive, theme, themeChosen: true, language });
    const path = join(folder, "letter.md");
    const paragraphs = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} of a letter that runs on for a while, long enough to scroll.`);
    writeFileSync(path, `# Letter\n\nA [link](https://example.com), **bold** and \`code\`.\n\n1. one\n2. two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n\`\`\`js\nlet x = 1;\n\`\`\`\n\n${paragraphs.join("\n\n")}\n`);
    const app = await startProgram({ args: [path], environment });
    context.programs.push(app);
    await app.waitForReady();
    await until(() => exists(app, ".writing-container:not([hidden]) .ProseMirror table"), "the writing view");
    await until(() => app.evaluate(`return document.documentElement.dataset.theme === arguments[0];`, [theme]), `the ${theme} theme`);
    const found = [];

    await checkScreen(app, found, "writing view");
    if (immersive) {
      // A word taken with the keys: the faint corner counts it, in words a reader can make out.
      await app.evaluate(`
        const editor = document.querySelector(".writing-container .ProseMirror");
        const p = [...editor.querySelectorAll(":scope > p")].find((p) => p.textContent.startsWith("Paragraph 1 "));
        editor.focus();
        window.getSelection().collapse(p.firstChild, 0);`);
      await keys(app, chord([Keys.Control, Keys.Shift], Right));
      const count = oneWordSelected(language);
      await until(() => app.evaluate(`return document.querySelector(".statusbar .word-count")?.textContent === arguments[0];`, [count]), `the corner reading "${count}"`);
      await checkScreen(app, found, "writing view, a word selected");
      await app.screenshot(`a11y-corner-${language}-${theme}`);
      // The caret after the word again: the find box would start from a selected word.
      await keys(app, press(Right));
      await until(() => app.evaluate(`return !document.querySelector(".statusbar .word-count[data-selection]");`), "the selection let go");
    }
    await showMode(app, 2, ".source-pane:not([hidden]) .cm-gutters");
    await checkScreen(app, found, "source view");
    await showMode(app, 1, ".document-area[data-mode=split] .writing-container:not([hidden]) .ProseMirror");
    await checkScreen(app, found, "split view");
    await showMode(app, 0, ".document-area[data-mode=writing]");

    await openPalette(app);
    await checkScreen(app, found, "palette");
    await closeWith(app, Escape, ".palette");
    await app.evaluate(`document.querySelector(".more-button").click();`);
    await until(() => exists(app, ".more-menu"), "the ⋯ menu");
    await checkScreen(app, found, "⋯ menu");
    await closeWith(app, Escape, ".more-menu");

    await fromMenu(app, "view.settings");
    await until(() => exists(app, ".settings-page"), "the settings");
    await checkScreen(app, found, "settings");
    await closeWith(app, Escape, ".settings-page");
    await fromMenu(app, "document.convert");
    await until(() => exists(app, ".conversion-dialog .conversion-path button"), "the conversion dialog");
    await checkScreen(app, found, "conversion dialog");
    await closeWith(app, Escape, ".conversion-dialog");
    await fromMenu(app, "document.publish");
    await until(() => exists(app, ".publish-dialog iframe"), "the publish dialog");
    await checkScreen(app, found, "publish dialog");
    await closeWith(app, Escape, ".publish-dialog");

    await app.evaluate(`document.querySelector(".writing-container .ProseMirror").focus();`);
    await keys(app, chord([Keys.Control], "f"));
    await until(() => exists(app, ".find-panel input"), "the find panel");
    await keys(app, [...typing("letter"), ...press(Keys.Enter)]);
    await until(() => app.evaluate(`return document.querySelector(".find-position")?.textContent.includes("/") ?? false;`), "a match on show");
    await checkScreen(app, found, "find panel");
    await closeWith(app, Escape, ".find-panel");

    await keys(app, chord([Keys.Control, Keys.Shift], "y"));
    await until(() => exists(app, ".history-row[data-version]"), "the history's versions");
    await checkScreen(app, found, "history panel");
    await app.evaluate(`document.querySelector(".history-row[data-version]").click();`);
    await until(() => exists(app, ".version-preview .ProseMirror"), "a version on show");
    await checkScreen(app, found, "version preview");
    await app.evaluate(`document.querySelector(".history-current").click();`);
    await until(async () => !(await exists(app, ".version-preview")), "the preview closed");

    await app.request({
      type: "configureAi",
      config: {
        enabled: true, provider: "custom", model: "any-model", customBaseUrl: "http://127.0.0.1:9/v1", showAuthorship: true,
        proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
      },
    });
    // The window reads the AI settings again when it gets the focus.
    await app.evaluate(`window.dispatchEvent(new Event("focus"));`);
    await until(() => app.evaluate(`return !!document.querySelector('.more-menu [data-command="document.ai"]') || (document.querySelector(".more-button").click(), false);`), "the assistant offered");
    await app.evaluate(`document.querySelector('.more-menu [data-command="document.ai"]').click();`);
    await until(() => exists(app, ".ai-dialog select"), "the assistant");
    await checkScreen(app, found, "assistant");
    await app.evaluate(`document.querySelector(".ai-dialog select").focus();`);
    await closeWith(app, Escape, ".ai-dialog");
    await fromMenu(app, "view.settings");
    await until(() => exists(app, ".settings-entries"), "the settings' ways out");
    await app.evaluate(`[...document.querySelectorAll(".settings-entry")].pop().click();`);
    await until(() => exists(app, ".ai-settings .ai-test-row button"), "the assistant's settings");
    await checkScreen(app, found, "assistant settings");
    await closeWith(app, Escape, ".ai-settings");

    await app.evaluate(`document.querySelector(".details-button").click();`);
    await until(() => exists(app, ".details-popover .details-facts"), "the document's details");
    await checkScreen(app, found, "details");
    await swatchNames(app, found, "details", ".details-popover");
    await closeWith(app, Escape, ".details-popover");
    await openPalette(app);
    await app.evaluate(
      `const input = document.querySelector(".palette-input");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "quick settings theme");
       input.dispatchEvent(new Event("input", { bubbles: true }));`,
    );
    await until(() => exists(app, '.palette-row[data-command="view.quickSettings"]'), "the quick settings in the palette");
    await app.evaluate(`document.querySelector('.palette-row[data-command="view.quickSettings"]').click();`);
    await until(() => exists(app, ".quick-settings .theme-card"), "the quick settings card");
    await swatchNames(app, found, "quick settings", ".quick-settings");

    assert(found.length === 0, `axe in ${look}:\n${found.join("\n")}`);
  });
}
