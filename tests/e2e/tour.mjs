// A tour of every screen of the real program, photographed for people to look at: the
// welcome page, every dialog, panel and menu, each kind of notice, the five views of a
// rich document (writing, source, split, focus, immersive), the sample document with its
// card, and the first page of each export format, in three looks (Paper in English,
// Night in English, Paper in Arabic). scripts/tour runs this under Xvfb at 1280×720 and
// writes the pictures and an index page that shows them side by side.
//
// A screen that cannot be reached is named in the index and on the standard error, and
// the run fails once the rest is taken: what the pictures show is for people to judge,
// but every one of them must be there. The exports' first pages are taken in the first
// look alone, as the interface's look and language do not change them.
//
//   node tests/e2e/tour.mjs OUTPUT_FOLDER look ID [exports]   one look, into OUTPUT_FOLDER/ID
//   node tests/e2e/tour.mjs OUTPUT_FOLDER index               the index page of the looks taken
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { endHelpers, exists, xdotool, isolatedEnvironment, openPalette, pressKeys, seedSettings, sleep, startProgram, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const output = resolve(process.argv[2] ?? "build/tour");

export const Looks = [
  { id: "paper-en", title: "Paper, English", theme: "paper", language: "en" },
  { id: "night-en", title: "Night, English", theme: "night", language: "en" },
  { id: "paper-ar", title: "Paper, Arabic", theme: "paper", language: "ar" },
];

// A document with a little of everything the writing view draws.
const Rich = `# A season of coastal walks

Notes for the *Coastal Walks* newsletter, with **bold**, \`inline code\`, a [link](https://example.com),
~~struck text~~ and a footnote.[^tide]

> [!NOTE]
> The ferry timetable changes on the first of May.

## The route

| Day | From | To | Distance |
|---|---|---|---:|
| 1 | Ardmore | Seal Point | 14 km |
| 2 | Seal Point | Kilbrae | 11 km |
| 3 | Kilbrae | Port Ellen | 17 km |

## Packing

- Clothes
  - Waterproof jacket
    - with a hood
  - Spare socks
- Papers
  1. Tide tables
  2. Bus times

- [x] Book the hostel
- [ ] Buy a flask

> The wind turned on the third morning. By noon the harbour was closed and we waited it
> out over soup and maps.

## Sums and shapes

$$
d = \\sum_{i=1}^{3} d_i = 42\\,\\text{km}
$$

\`\`\`js
const total = [14, 11, 17].reduce((a, b) => a + b, 0);
console.log(\`\${total} km\`);
\`\`\`

\`\`\`mermaid
graph LR
  Ardmore --> Kilbrae --> PortEllen
\`\`\`

![The harbour](harbour.png)

The last bus back runs at 18:15.

[^tide]: High water at Kilbrae is about forty minutes after Ardmore.
`;

const Arabic = `# رحلة على الساحل

ملاحظات الأسبوع الأول: أربعة موانئ وعاصفة واحدة، وقطعنا تقريباً اثنين وأربعين كيلومتراً.

- الأحذية المقاومة للماء
- جداول المد والجزر
`;

/** A look's pictures: name → file, and the screens that could not be reached. */
class Album {
  constructor(look) {
    this.look = look;
    this.folder = join(output, look.id);
    this.taken = new Map();
    this.failed = new Map();
    mkdirSync(this.folder, { recursive: true });
  }
}

/** The screens in the order the index shows them: name → caption. */
const Screens = new Map();

function screen(name, caption) {
  if (!Screens.has(name)) Screens.set(name, caption);
}

const until = (app, script, what, args = []) => waitFor(() => app.evaluate(script, args), what, TimeoutMs, { intervalMs: 100 });
const present = (app, selector, what = selector) => until(app, `return !!document.querySelector(arguments[0]);`, what, [selector]);
const gone = (app, selector) => until(app, `return !document.querySelector(arguments[0]);`, `${selector} gone`, [selector]);
const click = (app, selector) => app.evaluate(`document.querySelector(arguments[0]).click();`, [selector]);

/** A window picture, kept small: no metadata, the strongest compression. */
async function photograph(app, album, name) {
  // Nothing fading in or out, so the picture shows the screen as it stays.
  await until(
    app,
    `return !document.querySelector("[data-state=opening], [data-state=closing]") &&
      document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getComputedTiming().iterations === Infinity);`,
    "the window at rest",
  ).catch(() => undefined);
  const raw = await app.screenshot(`tour-${album.look.id}-${name}`);
  keep(raw, album, name);
}

/**
 * Takes one screen as the X server shows it: the system's own menus are windows of their
 * own, which a picture of the page leaves out.
 */
async function takeScreen(app, album, name, caption, bring, leave) {
  screen(name, caption);
  try {
    await bring();
    const raw = join(album.folder, `${name}.raw.png`);
    execFileSync("import", ["-window", "root", raw]);
    keep(raw, album, name);
    unlinkSync(raw);
    await leave();
  } catch (error) {
    const reason = String(error?.message ?? error).split("\n")[0];
    album.failed.set(name, reason);
    console.error(`tour: ${album.look.id}: ${name}: ${reason}`);
    await settle(app).catch(() => undefined);
  }
}

function keep(raw, album, name) {
  const file = join(album.folder, `${name}.png`);
  execFileSync("convert", [raw, "-strip", "-define", "png:compression-level=9", `${file}.tmp.png`]);
  renameSync(`${file}.tmp.png`, file);
  album.taken.set(name, file);
}

/**
 * Takes one screen: `bring` puts it up and `leave` takes it down again. A screen that
 * fails is recorded, and the window is brought back to rest for the next.
 */
async function take(app, album, name, caption, bring, leave = () => undefined) {
  screen(name, caption);
  try {
    await bring();
    await photograph(app, album, name);
    await leave();
  } catch (error) {
    const reason = String(error?.message ?? error).split("\n")[0];
    album.failed.set(name, reason);
    console.error(`tour: ${album.look.id}: ${name}: ${reason}`);
    const raw = await app.screenshot(`tour-failed-${album.look.id}-${name}`).catch(() => null);
    if (raw) console.error(`tour: the window then: ${raw}`);
    await settle(app).catch(() => undefined);
  }
}

/** Escape until no dialog, menu, palette or panel of the shell is open; the assistant's closed by their ×. */
async function settle(app) {
  const open = ".dialog-scrim, .palette, .more-menu, .context-menu, .details-popover, .tab-list, .find-panel";
  for (let i = 0; i < 5 && (await exists(app, open)); i++) {
    await pressKeys(app, press(Escape));
    await sleep(150);
  }
  await app.evaluate(`for (const close of document.querySelectorAll(".ai-dialog .ai-close, .ai-card .ai-close")) close.click();`);
  await gone(app, ".ai-dialog, .ai-card");
}

/** Opens a file through the path dialog, as a writer types its path. */
async function openByPath(app, path) {
  await command(app, "file.openPath", "open path");
  await until(app, `return document.activeElement?.closest(".dialog") && document.activeElement.tagName === "INPUT";`, "the path field");
  await app.evaluate(
    `const input = document.activeElement;
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [path],
  );
}

/** Runs a command through the palette, found by its English alias in any interface language. */
async function command(app, id, query) {
  await openPalette(app);
  await app.evaluate(
    `const input = document.querySelector(".palette-input");
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [query],
  );
  await present(app, `.palette-row[data-command="${id}"]`, `${id} in the palette`);
  await click(app, `.palette-row[data-command="${id}"]`);
  await gone(app, ".palette");
}

async function escape(app, selector) {
  await pressKeys(app, press(Escape));
  await gone(app, selector);
}

const editor = ".writing-container:not([hidden]) .ProseMirror";

/** Puts the caret at the start of the first element of the writing view matching `selector`. */
async function caretIn(app, selector) {
  await app.evaluate(
    `const editor = document.querySelector(arguments[0]);
     const target = editor.querySelector(arguments[1]);
     editor.focus();
     const walker = document.createTreeWalker(target, NodeFilter.SHOW_TEXT);
     const text = walker.nextNode() ?? target;
     getSelection().collapse(text, 0);
     target.scrollIntoView({ block: "center" });`,
    [editor, selector],
  );
}

async function contextMenuOn(app, selector) {
  await app.evaluate(
    `const target = document.querySelector(arguments[0]);
     const r = target.getBoundingClientRect();
     target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 8, clientY: r.top + r.height / 2, button: 2 }));`,
    [selector],
  );
  await present(app, ".context-menu", "the context menu");
}

/** The assistant's side: every chat completion is answered at once with one short stream. */
function fakeProvider() {
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
      for (const piece of ["The wind turned on the third morning; ", "by noon the harbour had closed."])
        response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: piece } }] })}\n\n`);
      response.end("data: [DONE]\n\n");
    });
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done({ server, port: server.address().port })));
}

/** The files of a look's home: a workspace of a few documents, a picture, a git repository. */
function makeHome(look) {
  const environment = isolatedEnvironment({ markdownApp: false });
  seedSettings(environment, { theme: look.theme, themeChosen: true, language: look.language, promptDefaultApp: true });
  const workspace = join(environment.home, "Documents", "walks");
  mkdirSync(join(workspace, "drafts"), { recursive: true });
  writeFileSync(join(workspace, "coastal-walks.md"), Rich);
  writeFileSync(join(workspace, "رحلة الساحل.md"), Arabic);
  writeFileSync(join(workspace, "drafts", "kit list.md"), "# Kit list\n\n- boots\n- map\n");
  writeFileSync(join(workspace, "drafts", "to delete.md"), "# Gone soon\n");
  writeFileSync(join(workspace, "README.md"), "# Walks\n\nThe season's notes.\n");
  execFileSync("convert", ["-size", "480x160", "gradient:#7fb3d5-#1f618d", join(workspace, "harbour.png")]);
  const git = (...args) => execFileSync("git", ["-C", workspace, ...args], { env: { ...environment.env, GIT_AUTHOR_NAME: "Tour", GIT_AUTHOR_EMAIL: "tour@example.com", GIT_COMMITTER_NAME: "Tour", GIT_COMMITTER_EMAIL: "tour@example.com" } });
  git("init", "-q");
  git("add", ".");
  git("commit", "-q", "-m", "The season's notes");
  return { environment, workspace };
}

async function tourOf(look, exportsToo) {
  const album = new Album(look);
  const { environment, workspace } = makeHome(look);
  const provider = await fakeProvider();
  const file = join(workspace, "coastal-walks.md");
  const arabicFile = join(workspace, "رحلة الساحل.md");
  const app = await startProgram({ args: [workspace], environment, keyring: "unlocked" });
  try {
    await app.waitForReady();
    await present(app, ".welcome", "the welcome page");
    await until(app, `return document.documentElement.dataset.theme === arguments[0];`, `the ${look.theme} theme`, [look.theme]);

    await take(app, album, "welcome", "First start: the welcome page, the offer to open Markdown files", async () => {
      await present(app, '.notice[data-notice="default-app"]', "the default-application offer").catch(() => undefined);
    });
    await take(app, album, "palette", "Command palette", () => openPalette(app), () => escape(app, ".palette"));
    await take(app, album, "path-dialog", "Open by path", () => openByPath(app, file), async () => {
      await pressKeys(app, press(Keys.Enter));
      await present(app, editor + " table", "the document in the writing view");
    });
    // Every notice shows in the slot; the offer is put aside once photographed.
    await app.evaluate(`document.querySelector('.notice[data-notice="default-app"] .notice-dismiss')?.click();`);
    await pressKeys(app, chord([Keys.Control], "."));
    await present(app, ".app-shell[data-bars]:not([data-immersive]) .statusbar", "the window's bars");

    await take(app, album, "writing", "Writing view of a rich document", () => caretIn(app, "h1"));
    await take(app, album, "writing-lower", "Writing view, further down: formula, code, diagram, picture", () => caretIn(app, "pre"));
    await take(app, album, "table-bar", "The table bar while the caret is in a table", async () => {
      await caretIn(app, "table tbody tr:last-child td:last-child");
      await present(app, ".block-handles", "the table's handles");
    });
    await take(app, album, "selection-bar", "The bar over a selection", async () => {
      await app.evaluate(
        `const editor = document.querySelector(arguments[0]);
         const p = [...editor.querySelectorAll("p")].find((p) => p.textContent.startsWith("The last bus"));
         editor.focus();
         p.scrollIntoView({ block: "center" });
         const text = p.firstChild;
         getSelection().setBaseAndExtent(text, 4, text, 18);`,
        [editor],
      );
      await present(app, ".floating-bar", "the floating bar").catch(() => undefined);
    });
    await takeScreen(app, album, "editor-menu", "The writing view's menu, drawn by the system", async () => {
      await app.evaluate(
        `const editor = document.querySelector(arguments[0]);
         const p = [...editor.querySelectorAll("p")].find((p) => p.textContent.startsWith("The last bus"));
         const r = p.getBoundingClientRect();
         p.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + r.height / 2, button: 2 }));`,
        [editor],
      );
      await sleep(1000);
    }, () => xdotool("key", "Escape"));
    await take(app, album, "source", "Source view", async () => {
      await app.evaluate(`document.querySelectorAll(".view-switch button")[2].click();`);
      await present(app, ".source-pane:not([hidden]) .cm-content");
    });
    await take(app, album, "split", "Split view", async () => {
      await app.evaluate(`document.querySelectorAll(".view-switch button")[1].click();`);
      await present(app, `.document-area[data-mode=split] ${editor}`);
    }, async () => {
      await app.evaluate(`document.querySelectorAll(".view-switch button")[0].click();`);
      await present(app, `.document-area[data-mode=writing] ${editor}`);
    });
    await take(app, album, "focus", "Focus mode in a nested list", async () => {
      await command(app, "view.focus", "focus mode paragraph");
      await caretIn(app, "ul li li li p");
    }, () => command(app, "view.focus", "focus mode paragraph"));
    await take(app, album, "find", "Find and replace", async () => {
      await app.evaluate(`document.querySelector(arguments[0]).focus();`, [editor]);
      await pressKeys(app, chord([Keys.Control], "h"));
      await present(app, ".find-panel input");
      await pressKeys(app, [...typing("the"), ...press(Keys.Enter)]);
    }, () => escape(app, ".find-panel"));
    await take(app, album, "more-menu", "The ⋯ menu", async () => {
      await click(app, ".more-button");
      await present(app, ".more-menu");
    }, () => escape(app, ".more-menu"));
    await take(app, album, "status-menu", "The status bar's details with the theme swatches", async () => {
      await click(app, ".details-button");
      await present(app, ".details-popover");
    }, () => escape(app, ".details-popover"));

    // The rail's panels.
    await app.evaluate(`document.querySelector(".sidebar") || document.querySelector(".sidebar-switch").click();`);
    await take(app, album, "rail-files", "The rail: the workspace's files", async () => {
      await present(app, "#sidebar-tab-files");
      await click(app, "#sidebar-tab-files");
      await present(app, ".file-tree-panel");
    });
    await take(app, album, "rail-search", "The rail: a search of the workspace", async () => {
      await pressKeys(app, chord([Keys.Control, Keys.Shift], "f"));
      await present(app, ".search-panel input");
      await pressKeys(app, [...typing("harbour"), ...press(Keys.Enter)]);
      await present(app, ".search-panel .search-hit", "the hits");
    });
    await take(app, album, "rail-outline", "The rail: the outline", async () => {
      await click(app, "#sidebar-tab-outline");
      await present(app, '#sidebar-tab-outline[aria-selected="true"]');
    });
    await take(app, album, "rail-history", "The rail: the version history", async () => {
      await click(app, "#sidebar-tab-history");
      await present(app, ".history-panel");
    });

    // Tabs: many documents, the tab list and a tab's menu.
    await take(app, album, "tabs", "Many tabs", async () => {
      for (let i = 0; i < 9; i++) await pressKeys(app, chord([Keys.Control], "n"));
      await until(app, `return document.querySelectorAll(".tab").length >= 10;`, "ten tabs");
    });
    await take(app, album, "tab-list", "The list of open tabs", async () => {
      await click(app, ".tab-list-button");
      await present(app, ".tab-list");
    }, () => escape(app, ".tab-list"));
    await take(app, album, "tab-menu", "A tab's menu", () => contextMenuOn(app, ".tab[data-active] .tab-button"), () => escape(app, ".context-menu"));
    await take(app, album, "discard", "Closing a tab with unsaved text", async () => {
      await app.evaluate(`document.querySelector(arguments[0]).focus();`, [editor]);
      await pressKeys(app, typing("A line not saved yet."));
      await sleep(400);
      await pressKeys(app, chord([Keys.Control], "w"));
      await present(app, ".dialog");
    }, () => escape(app, ".dialog"));
    // Back to one tab in front: the rich document.
    await app.evaluate(`
      for (const tab of [...document.querySelectorAll(".tab")].slice(1).reverse()) tab.querySelector(".tab-close")?.click();`);
    await sleep(300);
    await settle(app);
    await app.evaluate(`document.querySelector(".tab .tab-button")?.click();`);
    await present(app, editor + " table", "the rich document again");

    // Dialogs.
    await take(app, album, "settings", "Settings", async () => {
      await command(app, "view.settings", "settings preferences");
      await present(app, ".settings-page");
    });
    await take(app, album, "settings-lower", "Settings, further down", async () => {
      await app.evaluate(`const b = document.querySelector(".settings-page .dialog-body"); b.scrollTop = b.scrollHeight;`);
    });
    await take(app, album, "shortcuts", "Keyboard shortcuts", async () => {
      await click(app, ".settings-page .settings-entry");
      await present(app, ".shortcut-settings");
    });
    await take(app, album, "shortcuts-end", "Keyboard shortcuts, scrolled to the end", async () => {
      await app.evaluate(`const b = document.querySelector(".shortcut-settings .dialog-body"); b.scrollTop = b.scrollHeight;`);
    }, async () => {
      await escape(app, ".shortcut-settings");
      await settle(app);
    });
    await take(app, album, "appearance", "Appearance", async () => {
      await command(app, "view.appearance", "appearance theme");
      await present(app, ".settings-page");
    }, () => settle(app));
    await app.request({
      type: "configureAi",
      config: {
        enabled: true, provider: "custom", model: "tour-model", customBaseUrl: `http://127.0.0.1:${provider.port}/v1`,
        showAuthorship: true, proxy: { mode: "none", scheme: "http", host: "", port: 0, username: "" }, barLimit: 4,
      },
      key: "sk-tour",
    });
    await app.evaluate(`window.dispatchEvent(new Event("focus"));`);
    await take(app, album, "ai-settings", "Assistant settings", async () => {
      await command(app, "settings.ai", "ai settings assistant");
      await present(app, ".ai-settings");
    }, () => settle(app));
    await take(app, album, "ai-dialog", "The assistant with an answer", async () => {
      await command(app, "document.ai", "ai assistant");
      await present(app, ".ai-dialog select");
      await click(app, '.ai-dialog input[value="document"]');
      await until(app, `return /\\d/.test(document.querySelector(".ai-send summary")?.textContent ?? "");`, "the document captured");
      await app.evaluate(`document.querySelector(".ai-dialog .primary, .ai-dialog button[type=submit]")?.click();`);
      await until(app, `return (document.querySelector(".ai-preview")?.textContent ?? "").includes("harbour had closed");`, "the answer");
    }, () => settle(app));
    await take(app, album, "ai-card", "The assistant's card over a selection", async () => {
      await app.evaluate(
        `const editor = document.querySelector(arguments[0]);
         const p = [...editor.querySelectorAll("p")].find((p) => p.textContent.startsWith("The last bus"));
         editor.focus();
         p.scrollIntoView({ block: "center" });
         getSelection().setBaseAndExtent(p.firstChild, 0, p.firstChild, p.firstChild.textContent.length);`,
        [editor],
      );
      await present(app, ".floating-bar .ai-bar-button", "the assistant's bar");
      await click(app, ".floating-bar .ai-bar-button");
      await until(app, `return !!document.querySelector(".ai-card") && !document.querySelector(".ai-card [aria-busy=true]") && (document.querySelector(".ai-card")?.textContent ?? "").includes("harbour");`, "the card's answer");
    }, () => settle(app));
    await take(app, album, "export", "Export, for a file with an Arabic name", async () => {
      await app.evaluate(`document.querySelector(".writing-container .ProseMirror")?.blur();`);
      await openByPath(app, arabicFile);
      await pressKeys(app, press(Keys.Enter));
      await until(app, `return (document.querySelector(arguments[0])?.textContent ?? "").includes("رحلة");`, "the Arabic document", [editor]);
      await command(app, "document.convert", "export import convert");
      await present(app, ".conversion-dialog .conversion-path button");
    });
    await take(app, album, "export-done", "Export, once written", async () => {
      await click(app, ".conversion-dialog .dialog-buttons .primary");
      await present(app, '.conversion-status[data-state="done"]', "the export written");
    }, () => settle(app));
    await take(app, album, "publish", "Copy for…", async () => {
      await app.evaluate(`document.querySelector(".tab .tab-button")?.click();`);
      await present(app, editor + " table");
      await pressKeys(app, chord([Keys.Control, Keys.Shift], "e"));
      await present(app, ".publish-destinations [role=radio][aria-checked=true]");
      await until(app, `return !!document.querySelector(".publish-main:not(:disabled)") && !document.querySelector(".publish-preview[data-busy]");`, "the preview");
      await sleep(800);
    });
    await take(app, album, "publish-strip", "The strip after a copy", async () => {
      await click(app, ".publish-main");
      await present(app, ".publish-strip");
    });
    await take(app, album, "difference", "The difference with the last commit", async () => {
      await app.evaluate(`document.querySelector(arguments[0]).focus();`, [editor]);
      await caretIn(app, "h1");
      await pressKeys(app, [...press(Keys.End), ...typing(", revised")]);
      await pressKeys(app, chord([Keys.Control], "s"));
      await sleep(500);
      await command(app, "document.diff", "diff compare");
      await present(app, ".difference-dialog");
    }, () => settle(app));
    await take(app, album, "quick-open", "Quick open", async () => {
      await pressKeys(app, chord([Keys.Control, Keys.Shift], "o"));
      await present(app, ".palette-file", "the files");
    }, () => escape(app, ".palette"));

    // Notices of each kind.
    await take(app, album, "notice-error", "An error notice", async () => {
      await openByPath(app, join(workspace, "nowhere.md"));
      await pressKeys(app, press(Keys.Enter));
      await present(app, ".notice-error");
    }, () => settle(app));
    await take(app, album, "notice-file", "A warning: the file in front was deleted on disk", async () => {
      await app.evaluate(`document.querySelector(".notice-error .notice-dismiss")?.click();`);
      await settle(app);
      unlinkSync(file);
      await present(app, '.notice-warning[data-notice="file-status"]', "the warning about the file");
    }, async () => {
      writeFileSync(file, Rich);
      await gone(app, '.notice-warning[data-notice="file-status"]').catch(() => undefined);
    });
    await take(app, album, "immersive", "Immersive mode", async () => {
      await app.evaluate(`document.querySelector(".notice .notice-dismiss")?.click();`);
      await pressKeys(app, chord([Keys.Control], "."));
      await present(app, ".app-shell[data-immersive]");
      await app.evaluate(`document.querySelector(arguments[0]).focus();`, [editor]);
      await sleep(400);
    }, async () => {
      await pressKeys(app, chord([Keys.Control], "."));
      await present(app, ".app-shell:not([data-immersive])");
    });
    await take(app, album, "sample", "The sample document and its card", async () => {
      await command(app, "help.sample", "sample document");
      await present(app, ".quick-settings");
    });

    if (exportsToo) await exportPages(app, album, file);
  } finally {
    provider.server.close();
    await app.close();
    await endHelpers();
  }
  return album;
}

/**
 * Exports the rich document to every format through the export dialog, as a writer
 * does (so formulas, diagrams and code colours go with it), and pictures each file's
 * first page.
 */
async function exportPages(app, album, file) {
  const folder = mkdtempSync(join(tmpdir(), "kavelu-tour-exports-"));
  const setField = (selector, value, event) =>
    app.evaluate(
      `const field = document.querySelector(arguments[0]);
       const kind = field instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
       Object.getOwnPropertyDescriptor(kind.prototype, "value").set.call(field, arguments[1]);
       field.dispatchEvent(new Event(arguments[2], { bubbles: true }));`,
      [selector, value, event],
    );
  try {
    await openByPath(app, file);
    await pressKeys(app, press(Keys.Enter));
    await until(app, `return (document.querySelector(arguments[0])?.textContent ?? "").includes("coastal walks");`, "the rich document", [editor]);
    for (const format of ["pdf", "docx", "hwpx", "html", "png"]) {
      const name = `export-${format}`;
      screen(name, `Exported ${format.toUpperCase()}, its first page`);
      try {
        const path = join(folder, `coastal-walks.${format}`);
        await command(app, "document.convert", "export import convert");
        await present(app, ".conversion-dialog select");
        await setField('.conversion-dialog select[aria-label="Export format"]', format, "change");
        await until(app, `return document.querySelector('.conversion-dialog select[aria-label="Export format"]')?.value === arguments[0];`, `the ${format} format`, [format]);
        await setField(".conversion-dialog input[dir=ltr]", path, "input");
        await until(app, `return document.querySelector(".conversion-dialog input[dir=ltr]")?.value === arguments[0];`, "the path", [path]);
        await click(app, ".conversion-dialog .dialog-buttons .primary");
        await waitFor(
          () => app.evaluate(`return document.querySelector(".conversion-status")?.dataset.state ?? "";`).then((state) => state === "done" || state === "error"),
          `the ${format} export`, 120000, { intervalMs: 200 },
        );
        const state = await app.evaluate(`return document.querySelector(".conversion-status")?.dataset.state ?? "";`);
        if (state !== "done") throw new Error(`the ${format} export ended ${state}: ${await app.evaluate(`return document.querySelector(".conversion-dialog [role=alert]")?.textContent ?? "";`)}`);
        await escape(app, ".conversion-dialog");
        const raw = join(folder, `${name}.png`);
        firstPage(format, path, folder, raw);
        keep(raw, album, name);
      } catch (error) {
        const reason = String(error?.message ?? error).split("\n")[0];
        album.failed.set(name, reason);
        console.error(`tour: ${album.look.id}: ${name}: ${reason}`);
        if (await app.evaluate(`return !!document.querySelector(".conversion-dialog");`).catch(() => false)) await escape(app, ".conversion-dialog").catch(() => undefined);
      }
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** The first page of an exported file as a PNG at `picture`, drawn by a reader of its own kind. */
function firstPage(format, path, folder, picture) {
  const pdfPage = (pdf) => {
    execFileSync("pdftoppm", ["-png", "-f", "1", "-l", "1", "-scale-to-x", "900", "-scale-to-y", "-1", "-singlefile", pdf, picture.replace(/\.png$/, "")]);
  };
  if (format === "pdf") return pdfPage(path);
  if (format === "docx") {
    // LibreOffice reads the Word file as Word's readers do, in a profile of its own.
    const profile = join(folder, "office-profile");
    execFileSync("soffice", [`-env:UserInstallation=file://${profile}`, "--headless", "--convert-to", "pdf", "--outdir", folder, path], { stdio: "ignore", timeout: 120000 });
    return pdfPage(path.replace(/\.docx$/, ".pdf"));
  }
  if (format === "html") {
    const profile = join(folder, "chromium-profile");
    execFileSync("chromium", ["--headless", "--no-sandbox", "--disable-gpu", `--user-data-dir=${profile}`, "--hide-scrollbars", "--window-size=900,1273", `--screenshot=${picture}`, `file://${path}`], { stdio: "ignore", timeout: 120000 });
    return;
  }
  if (format === "png") {
    execFileSync("convert", [path, "-resize", "900x", "-crop", "900x1273+0+0", "+repage", picture]);
    return;
  }
  // No reader of HWPX is packaged: the package's own preview text, the part such readers
  // show before they open it, is set on a page.
  const text = execFileSync("unzip", ["-p", path, "Preview/PrvText.txt"], { encoding: "utf8" });
  execFileSync("convert", ["-size", "900x1273", "-background", "white", "-fill", "black", "-font", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "-pointsize", "18", `caption:${text.slice(0, 3000)}`, picture]);
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

/** The index page: one row a screen, one column a look, every picture under its name. */
function writeIndex(albums) {
  const head = albums.map((a) => `<th>${escapeHtml(a.look.title)}</th>`).join("");
  const rows = [...Screens].map(([name, caption]) => {
    const cells = albums.map((a) => {
      if (a.taken.has(name)) return `<td><a href="${a.look.id}/${name}.png"><img src="${a.look.id}/${name}.png" alt="${escapeHtml(`${caption}, ${a.look.title}`)}" loading="lazy"></a></td>`;
      const reason = a.failed.get(name);
      return `<td class="missing">${reason ? `not reached: ${escapeHtml(reason)}` : "the same as in the first look"}</td>`;
    });
    return `<tr><th scope="row"><code>${name}</code><br>${escapeHtml(caption)}</th>${cells.join("")}</tr>`;
  });
  writeFileSync(
    join(output, "index.html"),
    `<!doctype html><html lang="en"><meta charset="utf-8"><title>Kavelu: a tour of every screen</title>
<style>body{font:14px system-ui,sans-serif;margin:16px}table{border-collapse:collapse}th,td{border:1px solid #ccc;padding:6px;vertical-align:top}
th[scope=row]{text-align:start;width:180px;font-weight:normal}img{width:420px;display:block}.missing{color:#a00;width:420px}</style>
<h1>A tour of every screen</h1><p>Each picture is the real program at 1280×720; click one to see it whole.</p>
<table><thead><tr><th>Screen</th>${head}</tr></thead><tbody>${rows.join("\n")}</tbody></table></html>\n`,
  );
}

/** What one look's run leaves for the index: its pictures, what was not reached, the screens in order. */
function saveAlbum(album) {
  writeFileSync(
    join(album.folder, "album.json"),
    JSON.stringify({ look: album.look.id, taken: [...album.taken.keys()], failed: Object.fromEntries(album.failed), screens: [...Screens] }),
  );
}

function loadAlbum(look) {
  const file = join(output, look.id, "album.json");
  if (!existsSync(file)) return null;
  const saved = JSON.parse(readFileSync(file, "utf8"));
  for (const [name, caption] of saved.screens) screen(name, caption);
  const album = new Album(look);
  for (const name of saved.taken) album.taken.set(name, join(album.folder, `${name}.png`));
  for (const [name, reason] of Object.entries(saved.failed)) album.failed.set(name, reason);
  return album;
}

// node tour.mjs OUT look ID [exports]: one look's pictures, into OUT/ID;
// node tour.mjs OUT index: the index of the looks taken, failing when a picture is missing.
async function main() {
  const [, , , what, id, exportsToo] = process.argv;
  if (what === "look") {
    const look = Looks.find((l) => l.id === id);
    if (!look) throw new Error(`no look named ${id}`);
    rmSync(join(output, look.id), { recursive: true, force: true });
    const began = Date.now();
    const album = await tourOf(look, exportsToo === "exports");
    saveAlbum(album);
    console.log(`tour: ${look.id}: ${album.taken.size} pictures in ${Math.round((Date.now() - began) / 1000)} s`);
    return;
  }
  if (what !== "index") throw new Error("say what to do: look ID [exports], or index");
  const chosen = process.env.KAVELU_TOUR_LOOKS?.split(",") ?? null;
  const looks = Looks.filter((look) => !chosen || chosen.includes(look.id));
  const albums = looks.map(loadAlbum);
  const absent = looks.filter((_, i) => !albums[i]).map((look) => look.id);
  const taken = albums.filter(Boolean);
  writeIndex(taken);
  console.log(join(output, "index.html"));
  // The exports' pages are taken in the first look alone: they do not change with the interface.
  const missing = taken.flatMap((a) => [...Screens.keys()].filter((name) => !a.taken.has(name) && (a === taken[0] || !name.startsWith("export-"))).map((name) => `${a.look.id}/${name}`));
  if (absent.length) throw new Error(`looks not taken: ${absent.join(", ")}`);
  if (missing.length) throw new Error(`pictures missing: ${missing.join(", ")}`);
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`tour: ${error?.stack ?? error}`);
    process.exit(1);
  },
);
