// Where the shell's boxes stand, measured in the real window in the Paper and Night themes
// and the English and Arabic interfaces: the keyboard shortcuts page scrolls to its last
// row with its close button in its header and "Done" in reach; with a dozen tabs the "+"
// stands beside the last tab, never over one, and the top bar keeps its height; the table
// bar leaves every cell of its table clear; one notice of a kind shows at a time, none is
// drawn over another (the exit-immersive button beside the default-application offer, the
// strip after a site post beside the assistant) and the strip speaks the language the
// interface switched to; in focus mode a nested list item is dimmed once, to the contrast
// of the other dimmed lines; the export path of a file with an Arabic name shows that
// name and, once written, reads left to right, as a key's name does in the Arabic
// interface. Every fault found in a look is named before the test fails.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert, exists, isolatedEnvironment, openPalette, pressKeys as keys, root, seedSettings, startProgram, test, waitFor,
} from "./harness.mjs";
import { chord, Keys } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const until = (check, what) => waitFor(check, what, TimeoutMs);
const catalog = (language) => JSON.parse(readFileSync(join(root, "ui/src/i18n/locales", `${language}.json`), "utf8"));

const Document = `# Walks

A first paragraph that holds the caret while the rest is dimmed.

- Clothes
  - Waterproof jacket
    - with a hood
- Papers

A paragraph after the list, dimmed as every line the caret is not in.

| Day | From | To | Distance |
|---|---|---|---:|
| 1 | Ardmore | Seal Point | 14 km |
| 2 | Seal Point | Kilbrae | 11 km |

The last line.
${Array.from({ length: 40 }, (_, i) => `\nA paragraph further down, number ${i + 1}, long enough to make the page scroll.`).join("\n")}
`;

/** The boxes of the elements matching `selector`, as [left, top, right, bottom]. */
const boxes = (app, selector) =>
  app.evaluate(`return [...document.querySelectorAll(arguments[0])].map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });`, [selector]);
const box = async (app, selector) => (await boxes(app, selector))[0] ?? null;
/** Whether two boxes share more than a pixel's sliver. */
const overlap = (a, b) => Math.min(a[2], b[2]) - Math.max(a[0], b[0]) > 1 && Math.min(a[3], b[3]) - Math.max(a[1], b[1]) > 1;
const inside = (a, b) => a[0] >= b[0] - 1 && a[1] >= b[1] - 1 && a[2] <= b[2] + 1 && a[3] <= b[3] + 1;
const shown = (b) => b && `[${b.map(Math.round).join(", ")}]`;

/** Runs a command from the palette, found by its English alias in any interface language. */
async function command(app, id, query) {
  await openPalette(app);
  await app.evaluate(
    `const input = document.querySelector(".palette-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [query],
  );
  await until(() => exists(app, `.palette-row[data-command="${id}"]`), `${id} in the palette`);
  await app.evaluate(`document.querySelector(arguments[0]).click();`, [`.palette-row[data-command="${id}"]`]);
  await until(async () => !(await exists(app, ".palette")), "the palette closed");
}

/**
 * Waits until nothing fades in or out, no transition runs (a dialog still grows from its
 * opening scale for a moment after its state reads "open", and every box measured in that
 * moment is off by the scale; a blink that never ends does not count) and two frames
 * are drawn: what moves in answer to a change has moved.
 */
async function atRest(app) {
  await until(
    () => app.evaluate(`return !document.querySelector("[data-state=opening], [data-state=closing]") && document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().endTime === Infinity);`),
    "the window at rest",
  );
  await app.session.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

async function closeWith(app, selector) {
  await keys(app, press(Escape));
  await until(async () => !(await exists(app, selector)), `${selector} closed`);
}

/** The relative luminance of an sRGB colour. */
function luminance([r, g, b]) {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
const contrast = (a, b) => (Math.max(luminance(a), luminance(b)) + 0.05) / (Math.min(luminance(a), luminance(b)) + 0.05);

/**
 * The contrast of the text drawn in `area` (window pixels) against `ground`: that of the
 * pixel that stands out most, the middle of a stem, where the glyph's own colour shows.
 */
function inkContrast(file, area, ground) {
  const [left, top, right, bottom] = area.map(Math.round);
  const data = execFileSync("convert", [file, "-crop", `${right - left}x${bottom - top}+${left}+${top}`, "+repage", "-depth", "8", "rgb:-"]);
  let best = 1;
  for (let i = 0; i + 2 < data.length; i += 3) best = Math.max(best, contrast([data[i], data[i + 1], data[i + 2]], ground));
  return best;
}

/** The box of the first text of `element` matching `pattern`, glyph by glyph: [left, top, right, bottom]. */
const textBox = (app, selector, text) =>
  app.evaluate(
    `const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
     if (!element) return null;
     const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(arguments[1]);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + arguments[1].length);
       const r = range.getBoundingClientRect();
       return [r.left, r.top, r.right, r.bottom];
     }
     return null;`,
    [selector, text],
  );

/** The left edge of each character of `text` inside the first `selector` holding it, in reading order. */
const glyphLefts = (app, selector, text) =>
  app.evaluate(
    `const element = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
     if (!element) return null;
     const node = [...element.childNodes].find((n) => n.nodeType === 3 && n.data.includes(arguments[1])) ?? element.firstChild;
     const at = node.data.indexOf(arguments[1]);
     return [...arguments[1]].map((_, i) => {
       const range = document.createRange();
       range.setStart(node, at + i);
       range.setEnd(node, at + i + 1);
       return range.getBoundingClientRect().left;
     });`,
    [selector, text],
  );

const Looks = ["paper", "night"].flatMap((theme) => ["en", "ar"].map((language) => ({ theme, language })));

for (const { theme, language } of Looks) {
  test(`every box stands clear in the ${theme} theme and the ${language} interface`, async (context) => {
    const environment = isolatedEnvironment({ markdownApp: false });
    seedSettings(environment, { theme, themeChosen: true, language, promptDefaultApp: true });
    const folder = join(environment.home, "Documents");
    mkdirSync(join(folder, "site"), { recursive: true });
    const file = join(folder, "walks.md");
    writeFileSync(file, Document);
    const arabic = join(folder, "رحلة الساحل.md");
    writeFileSync(arabic, "# رحلة\n\nقطعنا تقريباً اثنين وأربعين كيلومتراً.\n");
    // The site folder a writer chose for Hugo before, so the post is written without a file chooser.
    const database = join(environment.env.XDG_DATA_HOME, "ai.kavelu.markdown", "kavelu.sqlite3");
    execFileSync("sqlite3", [database, `INSERT INTO publish_recent(path, preset, theme, image_strategy, at, folder) VALUES ('site:hugo', 'static-site', 'hugo', 'embed', unixepoch(), '${join(folder, "site")}')`]);
    const app = await startProgram({ args: [arabic, file], environment });
    context.programs.push(app);
    await app.waitForReady();
    const editor = ".writing-container:not([hidden]) .ProseMirror";
    await until(() => exists(app, `${editor} table`), "the document in the writing view");
    const found = [];
    const words = catalog(language);

    // The default-application offer in immersive mode, and the button that leaves it.
    await until(() => exists(app, '.notice[data-notice="default-app"]'), "the default-application offer");
    const offer = await box(app, ".notice");
    const toggle = await box(app, ".immersive-toggle");
    if (overlap(offer, toggle)) found.push(`the exit-immersive button ${shown(toggle)} is drawn over the default-application offer ${shown(offer)}`);
    await app.evaluate(`document.querySelector('.notice[data-notice="default-app"] .notice-dismiss').click();`);
    await keys(app, chord([Keys.Control], "."));
    await until(() => exists(app, ".app-shell[data-bars]:not([data-immersive]) .tab"), "the window's bars");

    // Focus mode: the caret in the first paragraph, the list dimmed once at every depth.
    await command(app, "view.focus", "focus mode paragraph");
    await app.evaluate(
      `const editor = document.querySelector(arguments[0]);
       editor.focus();
       getSelection().collapse(editor.querySelector(":scope > p").firstChild, 3);`,
      [editor],
    );
    await until(() => app.evaluate(`return !!document.querySelector(".writing-editor[data-focus] [data-focus-current]");`), "focus mode on the first paragraph");
    await new Promise((settle) => setTimeout(settle, 400));
    const ground = await app.evaluate(`
      const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number);
      for (let e = document.querySelector(".writing-editor"); e; e = e.parentElement) {
        const c = getComputedStyle(e).backgroundColor;
        if (!/rgba\\(0, 0, 0, 0\\)|transparent/.test(c)) return rgb(c);
      }
      return [255, 255, 255];`);
    const picture = await app.screenshot(`screens-focus-${theme}-${language}`);
    const nested = await textBox(app, `${editor} li li li`, "with a hood");
    const dimmed = await textBox(app, `${editor} > p`, "A paragraph after");
    const nestedContrast = inkContrast(picture, nested, ground);
    const dimmedContrast = inkContrast(picture, dimmed, ground);
    if (nestedContrast < dimmedContrast * 0.9) {
      found.push(`a nested list item in focus mode reads ${nestedContrast.toFixed(2)}:1 where the other dimmed lines read ${dimmedContrast.toFixed(2)}:1`);
    }
    await command(app, "view.focus", "focus mode paragraph");

    // The table bar while the caret is in the table's last cell.
    await app.evaluate(
      `const editor = document.querySelector(arguments[0]);
       const cell = editor.querySelector("table tr:last-child td:last-child");
       editor.focus();
       cell.scrollIntoView({ block: "center" });
       getSelection().collapse(cell.querySelector("p") ?? cell, 0);`,
      [editor],
    );
    await until(() => exists(app, ".block-handles[data-commands]"), "the table bar");
    await new Promise((settle) => setTimeout(settle, 300));
    const bar = await box(app, ".block-handles");
    const covered = (await boxes(app, `${editor} table th, ${editor} table td`)).filter((cell) => overlap(cell, bar));
    if (covered.length) found.push(`the table bar ${shown(bar)} covers ${covered.length} cells, the first ${shown(covered[0])}`);

    // The strip after a post written for Hugo, beside the assistant, and in the language switched to.
    await keys(app, chord([Keys.Control, Keys.Shift], "e"));
    await until(() => app.evaluate(`return !!document.querySelector('.publish-destinations [data-preset="static-site"][aria-checked=true]') && !!document.querySelector(".publish-main:not(:disabled)");`), "Hugo's post ready to write");
    await app.evaluate(`document.querySelector(".publish-main").click();`);
    await until(() => exists(app, ".publish-strip"), "the strip after the post");
    await app.request({
      type: "configureAi",
      config: {
        enabled: true, provider: "custom", model: "any-model", customBaseUrl: "http://127.0.0.1:9/v1", showAuthorship: true,
        proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
      },
    });
    await app.evaluate(`window.dispatchEvent(new Event("focus"));`);
    await command(app, "document.ai", "ai assistant");
    await until(() => exists(app, ".ai-dialog select"), "the assistant");
    await atRest(app);
    const strip = await box(app, ".publish-strip");
    for (const button of await boxes(app, ".ai-dialog button")) {
      if (overlap(strip, button)) {
        found.push(`the strip ${shown(strip)} is drawn over the assistant's button ${shown(button)}`);
        break;
      }
    }
    assert((await boxes(app, ".publish-strip")).length === 1 && (await boxes(app, ".notice")).length <= 1, "one strip and one banner at most");
    await app.evaluate(`document.querySelector(".ai-dialog .ai-close").click();`);
    const other = language === "en" ? "ar" : "en";
    await command(app, "view.settings", "settings preferences");
    await until(() => exists(app, ".language-settings select"), "the language setting");
    await app.evaluate(
      `const select = document.querySelector(".language-settings select");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      [other],
    );
    await until(() => app.evaluate(`return document.documentElement.lang === arguments[0];`, [other]), `the ${other} interface`);
    await closeWith(app, ".settings-page");
    const written = catalog(other)["ui.publishWritten"].split("{{")[0].trim();
    const stripText = await app.evaluate(`return document.querySelector(".publish-strip-text")?.textContent ?? "";`);
    if (!stripText.startsWith(written)) found.push(`after the switch to ${other} the strip still reads "${stripText}"`);
    await app.evaluate(`document.querySelector(".publish-strip-close").click();`);
    // Back to the look's own language for what follows.
    await command(app, "view.settings", "settings preferences");
    await until(() => exists(app, ".language-settings select"), "the language setting");
    await app.evaluate(
      `const select = document.querySelector(".language-settings select");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
      [language],
    );
    await until(() => app.evaluate(`return document.documentElement.lang === arguments[0];`, [language]), `the ${language} interface again`);

    // The keyboard shortcuts page, from the settings.
    await until(() => exists(app, ".settings-page .settings-entry"), "the settings' entries");
    await app.evaluate(`document.querySelector(".settings-page .settings-entry").click();`);
    await until(() => exists(app, ".shortcut-settings .shortcut-row"), "the shortcuts page");
    await atRest(app);
    const scroller = ".shortcut-settings .dialog-body";
    const scrolls = await app.evaluate(`const b = document.querySelector(arguments[0]); b.scrollTop = b.scrollHeight; return b.scrollHeight > b.clientHeight + 1;`, [scroller]);
    if (!scrolls) found.push("the shortcuts page's rows do not scroll");
    const view = [0, 0, ...(await app.evaluate(`return [innerWidth, innerHeight];`))];
    const body = await box(app, scroller);
    const rows = await boxes(app, `${scroller} .shortcut-row`);
    const last = rows.at(-1);
    if (!inside(last, body) || !inside(last, view)) found.push(`the last shortcut ${shown(last)} is out of reach of its scrolled rows ${shown(body)} in the window ${shown(view)}`);
    const done = await app.evaluate(`
      const b = [...document.querySelectorAll(".shortcut-settings button")].pop();
      const r = b.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return { box: [r.left, r.top, r.right, r.bottom], reached: !!hit && b.contains(hit) };`);
    if (!inside(done.box, view) || !done.reached) found.push(`"Done" ${shown(done.box)} cannot be pressed`);
    const title = await box(app, "#shortcuts-title");
    const head = await box(app, ".shortcut-settings .shortcut-head");
    const close = await box(app, `.shortcut-settings button[aria-label="${words["ui.closeSettings"]}"]`);
    if (!close || !inside(close, head) || close[1] >= title[3] || close[3] <= title[1]) {
      found.push(`the shortcuts page's close button ${shown(close)} is not in its header beside the title ${shown(title)}`);
    }
    await closeWith(app, ".shortcut-settings");
    await closeWith(app, ".settings-page");

    // Eleven more tabs: the "+" beside the last, the tab in front whole, the top bar as tall as with two.
    const height = (await box(app, ".topbar"))[3] - (await box(app, ".topbar"))[1];
    // Measured after each new tab: the one that first crowds the strip brings its list button,
    // which narrows the strip after the new tab was scrolled into view.
    const stripFaults = new Set();
    for (let count = 3; count <= 13; count++) {
      await keys(app, chord([Keys.Control], "n"));
      await until(() => app.evaluate(`return document.querySelectorAll(".tab").length === arguments[0];`, [count]), `${count} tabs`);
      await atRest(app);
      const strip = await box(app, ".tabs");
      const add = await box(app, ".tab-add");
      const tabs = (await boxes(app, ".tab")).map((b) => [Math.max(b[0], strip[0]), b[1], Math.min(b[2], strip[2]), b[3]]).filter((b) => b[2] > b[0]);
      const under = tabs.filter((tab) => overlap(tab, add));
      if (under.length) stripFaults.add(`with ${count} tabs the "+" ${shown(add)} is drawn over a tab ${shown(under[0])}`);
      const active = await box(app, ".tab[data-active]");
      if (!inside(active, strip)) stripFaults.add(`with ${count} tabs the tab in front ${shown(active)} is cut by the strip ${shown(strip)}, its end under the "+"`);
    }
    found.push(...stripFaults);
    const heightNow = (await box(app, ".topbar"))[3] - (await box(app, ".topbar"))[1];
    if (Math.abs(heightNow - height) > 0.5) found.push(`the top bar went from ${height} to ${heightNow} px with thirteen tabs`);

    for (let i = 0; i < 11; i++) await keys(app, chord([Keys.Control], "w"));
    await until(() => app.evaluate(`return document.querySelectorAll(".tab").length === 2;`), "the two documents again");

    // The export of a file with an Arabic name: the path's end, its name, in view; once written,
    // the path reads left to right, its name after its folder.
    await app.evaluate(`[...document.querySelectorAll(".tab .tab-button")].find((b) => b.textContent.includes("رحلة")).click();`);
    await until(async () => (await app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? "";`, [editor])).includes("كيلومتراً"), "the Arabic document");
    await command(app, "document.convert", "export import convert");
    await until(() => exists(app, ".conversion-dialog .conversion-path input"), "the export dialog");
    await app.evaluate(
      `const select = [...document.querySelectorAll(".conversion-dialog select")].find((s) => [...s.options].some((o) => o.value === "html"));
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "html");
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    await until(() => app.evaluate(`return document.querySelector(".conversion-path input").value.endsWith(".html");`), "the HTML file's name");
    await atRest(app);
    const field = await app.evaluate(`const f = document.querySelector(".conversion-path input"); return { value: f.value, end: f.scrollLeft + f.clientWidth >= f.scrollWidth - 1 };`);
    if (!field.end) found.push(`the export path's end, "${field.value.split("/").pop()}", is out of sight`);
    await app.evaluate(`document.querySelector(".conversion-dialog .dialog-buttons .primary").click();`);
    await until(() => exists(app, '.conversion-status[data-state="done"]'), "the export written");
    const folderAt = await textBox(app, ".conversion-status", "Documents");
    const nameAt = await textBox(app, ".conversion-status", "رحلة");
    if (!(folderAt[0] < nameAt[0])) found.push(`the written path reads backwards: its folder at ${Math.round(folderAt[0])}, its name at ${Math.round(nameAt[0])}`);
    await closeWith(app, ".conversion-dialog");

    // In the Arabic interface a key's name reads left to right.
    if (language === "ar") {
      await keys(app, chord([Keys.Control, Keys.Shift], "e"));
      await until(() => exists(app, ".publish-dialog kbd"), "the publish dialog's key");
      const key = await app.evaluate(`return document.querySelector(".publish-dialog kbd").textContent;`);
      const lefts = await glyphLefts(app, ".publish-dialog kbd", key);
      if (!(lefts[0] < lefts.at(-1))) found.push(`the key "${key}" reads right to left (${lefts.map(Math.round).join(", ")})`);
      await closeWith(app, ".publish-dialog");
    }

    assert(found.length === 0, `in the ${theme} theme and the ${language} interface:\n${found.join("\n")}`);
  });
}
