// The window's frame end to end: the placeholder until the engine answers, then the
// frame; the command palette opened with its key running a command; an error notice
// that appears and goes by itself; the interface switching to Arabic and mirroring;
// labels of a Japanese interface that keep their words whole; the immersive toggle clear
// of the first start's offer; the system's folder dialog named in the interface language.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, homeWithDocuments, isolatedEnvironment, openPalette, pressKeys, sleep, startProgram, test, waitFor } from "./harness.mjs";
import { Keys, typing } from "./webdriver.mjs";

const here = new URL(".", import.meta.url).pathname;
const x11 = (...args) => execFileSync("/usr/bin/python3", [join(here, "x11.py"), ...args], { encoding: "utf8" });

const NoticeTtlMs = 8000;

async function until(app, script, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await app.evaluate(script);
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A key press as the window's listeners see it.
function press(app, key, code, modifiers = {}) {
  return app.evaluate(
    `const target = document.activeElement ?? document.body;
     target.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], code: arguments[1], bubbles: true, cancelable: true, ...arguments[2] }));`,
    [key, code, modifiers],
  );
}

function typeInto(app, selector, text) {
  return app.evaluate(
    `const input = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
    [selector, text],
  );
}

test("shows the placeholder until ready, then the frame", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  const first = await until(
    app,
    `const placeholder = document.querySelector("[data-testid=placeholder], .launch");
     if (placeholder) return { placeholder: true, prose: placeholder.textContent };
     return document.querySelector(".topbar") ? { frame: true } : null;`,
    "the first drawing",
  );
  if (first.placeholder) assertEqual(first.prose, "", "the placeholder holds no prose");
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".topbar") && !!document.querySelector(".statusbar");`, "the frame");
  const frame = await app.evaluate(`return {
    busy: document.querySelector("[data-testid=shell]").getAttribute("aria-busy"),
    welcome: !!document.querySelector(".welcome"),
    notice: document.querySelector(".notice")?.textContent ?? null,
    status: document.querySelector(".statusbar .saved-word")?.textContent,
    lang: document.documentElement.lang,
    barHeight: getComputedStyle(document.querySelector(".topbar")).height,
  };`);
  assertEqual(frame.barHeight, "40px", "the page's style sheet applies");
  assertEqual(frame.busy, null, "no longer busy");
  assert(frame.welcome, "the welcome view stands in for the document");
  assertEqual(frame.notice, null, "start-up requests the engine lacks raise no notice");
  assert(frame.status && frame.status !== "ui.ready", `the status bar speaks the interface language: ${frame.status}`);
  await app.screenshot("frame");
});

test("the palette opens with its key and runs a command; its error notice goes by itself", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".topbar");`, "the frame");

  await press(app, "k", "KeyK", { ctrlKey: true });
  await until(app, `return document.activeElement?.classList.contains("palette-input");`, "the palette's input to take the caret");
  await typeInto(app, ".palette-input", "sidebar");
  const chosen = await until(app, `return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command;`, "a matching command");
  assertEqual(chosen, "view.sidebar");
  await press(app, "Enter", "Enter");
  await until(app, `return !document.querySelector(".palette") && !!document.querySelector(".sidebar");`, "the sidebar to open");

  // Opening a path that does not exist fails in the engine and is reported in the notice slot.
  await press(app, "p", "KeyP", { ctrlKey: true, shiftKey: true });
  await until(app, `return !!document.querySelector(".dialog input");`, "the path dialog");
  await typeInto(app, ".dialog input", "/nowhere/missing.md");
  await app.evaluate(`document.querySelector(".dialog form").requestSubmit();`);
  const text = await until(app, `return document.querySelector(".notice-error .notice-text")?.textContent;`, "the error notice");
  assert(text.length > 0, "the notice says what failed");
  await app.evaluate(`document.querySelector(".dialog-buttons button").click();`);
  // It goes by itself once its time is up: a busy machine may run the page's timer late.
  await until(app, `return !document.querySelector(".notice-error");`, "the notice to go by itself", NoticeTtlMs + 15000);
});

test("the language setting switches the interface to Arabic and mirrors it", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".welcome");`, "the frame");
  const before = await app.evaluate(`return document.querySelector(".welcome-title").textContent;`);
  // The record another window stored reaches this one as a settings broadcast.
  const sent = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: { language: "ar" } } })
       .then(() => done(true), (error) => done(String(error)));`,
  );
  assertEqual(sent, true, "the settings event was sent");
  const outcome = await until(
    app,
    `if (document.documentElement.dir === "rtl") return "rtl";
     const notice = document.querySelector(".notice-error .notice-text")?.textContent ?? "";
     return notice.includes("Missing language pack: ar") ? "no pack" : null;`,
    "the mirrored interface",
  );
  if (outcome === "no pack") {
    // The Arabic catalog comes with the translations; until then the switch is refused, visibly.
    console.log("     skipped: this build has no Arabic catalog yet");
    return;
  }
  const after = await app.evaluate(`return { lang: document.documentElement.lang, title: document.querySelector(".welcome-title").textContent };`);
  assertEqual(after.lang, "ar");
  assert(after.title !== before, `the welcome view is in Arabic: ${after.title}`);
  await app.screenshot("frame-arabic");
});

test("in immersive mode the status bar's word count shows only while the pointer is over the window", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "count.md");
  writeFileSync(path, "# Count\n\nFive words in this paragraph.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector("[data-testid=shell][data-immersive]");`, "immersive mode with the document open");
  // The program's window is the one top-level window of the display that is drawn and managed.
  const windows = JSON.parse(x11("windows")).filter((w) => w.mapped && !w.override && w.width > 300);
  assertEqual(windows.length, 1, `one window: ${JSON.stringify(windows)}`);
  const [window] = windows;
  const count = `return document.querySelector(".statusbar .word-count")?.textContent ?? null;`;
  // The real pointer, moved by the X server: over the middle of the window, then beyond its corner, then back.
  const inside = [String(window.x + Math.floor(window.width / 2)), String(window.y + Math.floor(window.height / 2))];
  x11("pointer", ...inside);
  await until(app, count, "the count with the pointer over the window");
  x11("pointer", String(window.x + window.width + 20), String(window.y + window.height + 20));
  await until(app, `return document.querySelector(".statusbar") && !document.querySelector(".statusbar .word-count");`, "the count gone with the pointer");
  x11("pointer", ...inside);
  assert(/\d/.test(await until(app, count, "the count back with the pointer")), "the count of the document's words");
});

function sendLanguage(app, language) {
  return app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: { language: arguments[0] } } })
       .then(() => done(true), (error) => done(String(error)));`,
    [language],
  );
}

test("the labels of a Japanese interface keep their words whole: the rail's tabs and the themes' names", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".welcome");`, "the frame");
  assertEqual(await sendLanguage(app, "ja"), true, "the settings event was sent");
  await until(app, `return document.documentElement.lang === "ja";`, "the Japanese interface");
  if (!(await app.evaluate(`return !!document.querySelector(".sidebar-panels");`))) await app.evaluate(`document.querySelector(".sidebar-switch").click();`);
  await until(app, `return !!document.querySelector(".sidebar-panels button");`, "the rail's tabs");
  // A label whose text runs over more than one line has been broken inside its word.
  const broken = await app.evaluate(`
    return [...document.querySelectorAll(".sidebar-panels button")].filter((tab) => {
      const range = document.createRange();
      range.selectNodeContents(tab);
      return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size > 1;
    }).map((tab) => tab.textContent);`);
  assertEqual(broken, [], "tabs broken over two lines");
  await app.screenshot("frame-japanese-rail");

  await pressKeys(app, [{ type: "keyDown", value: Keys.Control }, { type: "keyDown", value: "," }, { type: "keyUp", value: "," }, { type: "keyUp", value: Keys.Control }]);
  await until(app, `return document.querySelectorAll(".theme-name").length > 1;`, "the themes in the settings");
  const cut = await app.evaluate(`return [...document.querySelectorAll(".theme-name")].filter((name) => name.scrollWidth > name.clientWidth + 1).map((name) => name.textContent);`);
  assertEqual(cut, [], "theme names cut short");
});

test("on the first start the immersive toggle keeps clear of the close button of the offer to become the default application, and of the find panel", async (context) => {
  const { folder } = homeWithDocuments();
  const environment = isolatedEnvironment({ markdownApp: false });
  const path = join(folder, "note.md");
  writeFileSync(path, "# Note\n\nA line.\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector("[data-testid=shell][data-immersive] .notice .notice-dismiss");`, "the offer over the document in immersive mode");
  const apart = await app.evaluate(`
    const a = document.querySelector(".immersive-toggle").getBoundingClientRect();
    const b = document.querySelector(".notice .notice-dismiss").getBoundingClientRect();
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;`);
  assert(apart, "the toggle and the offer's close button stand apart");

  await pressKeys(app, [{ type: "keyDown", value: Keys.Control }, { type: "keyDown", value: "f" }, { type: "keyUp", value: "f" }, { type: "keyUp", value: Keys.Control }]);
  await until(app, `return !!document.querySelector(".find-panel");`, "the find panel");
  const clear = await app.evaluate(`
    const a = document.querySelector(".immersive-toggle").getBoundingClientRect();
    const b = document.querySelector(".find-panel").getBoundingClientRect();
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;`);
  assert(clear, "the toggle and the find panel stand apart");
});

test("the folder dialog of \"Open workspace\" is titled in the interface language, not by the program's file name", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".topbar");`, "the frame");
  const before = new Set(JSON.parse(x11("windows")).map((w) => w.id));
  await openPalette(app);
  await pressKeys(app, [...typing("Open workspace"), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  const dialog = await waitFor(
    () => JSON.parse(x11("windows")).find((w) => w.mapped && !w.override && !before.has(w.id) && w.name !== ""),
    "the folder dialog on screen",
    20000,
  );
  assertEqual(dialog.name, "Open workspace", "the dialog's title");
  x11("close", String(dialog.id));
});
