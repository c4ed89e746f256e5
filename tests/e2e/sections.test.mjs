// A document too large to show whole, end to end: a 40 MiB file whose every section of
// 262,144 units begins with its own marker line opens in sections; a link to a heading
// lands in the middle section that holds it, the strip's buttons step both ways, a
// workspace search hit lands in the last section, the steps close at the end, a word
// typed there is saved into the whole file and nowhere else, and the section's line
// numbers are drawn down to its end, wrapped or not.
import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync, rmSync, statSync, writeSync } from "node:fs";
import { join } from "node:path";
import {
  assert, assertEqual, clickElement as click, countNear, exists, isolatedEnvironment, openPalette, pixelsOf, pressKeys as keys, rgbOf, root, startProgram, test, waitFor,
} from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 60000;
const RequestTool = join(root, "build/tests/kavelu-request");
const DataFolderName = "ai.kavelu.markdown";
const Section = 262144;
const Sections = 160;
const Enter = "\uE007";
const Escape = "\uE00C";
const WrapCheck = "Wrap long lines in source view";

const waitUntil = (check, what, timeoutMs = TimeoutMs) => waitFor(check, what, timeoutMs);
const press = (key) => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }];
const firstLine = (app) => app.evaluate(`return document.querySelector(".source-pane .cm-content .cm-line")?.textContent ?? null;`);
const activeLine = (app) => app.evaluate(`return document.querySelector(".source-pane .cm-activeLine")?.textContent ?? null;`);
const place = (app) => app.evaluate(`return document.querySelector(".section-place")?.textContent ?? null;`);
const disabled = (app, direction) => app.evaluate(`return document.querySelector(".section-${direction}")?.disabled ?? null;`);
const marker = (n) => `Section ${String(n).padStart(4, "0")} begins here`;
const FarWord = "zanzibarite";
// The far word's line is wider than the window, so the text can scroll sideways.
const FarLine = `a line with the ${FarWord} in it${", and it runs on past the window's edge".repeat(12)}`;
const Sideways = 300;
const Middle = 80;
const MiddleHeading = "## The middle heading";

// Every section is exactly `Section` bytes of ASCII ending with a line break, so each
// marker opens the section the strip shows. The last section holds the one far word.
function writeSections(path) {
  const filler = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
  const fd = openSync(path, "w");
  for (let n = 0; n < Sections; n++) {
    const extra =
      n === 0 ? "See [the middle](#the-middle-heading) of it.\n"
        : n === Middle ? `${MiddleHeading}\n`
          : n === Sections - 1 ? `${FarLine}\n` : "";
    const head = `${marker(n)}\n${extra}`;
    const room = Section - head.length;
    const lines = filler.repeat(Math.floor(room / filler.length));
    const rest = room - lines.length;
    writeSync(fd, head + lines + (rest > 0 ? " ".repeat(rest - 1) + "\n" : ""));
  }
  closeSync(fd);
}

// Ctrl-clicks the source view's text `text` where it shows.
async function ctrlClickText(app, text) {
  const spot = await app.evaluate(
    `const walker = document.createTreeWalker(document.querySelector(".source-pane .cm-content"), NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.textContent.indexOf(arguments[0]);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at + 1);
       range.setEnd(node, at + 2);
       const box = range.getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
     }
     return null;`,
    [text],
  );
  assert(spot, `${text} on screen`);
  await app.session.performActions([
    { type: "key", id: "keyboard", actions: [{ type: "keyDown", value: Keys.Control }, { type: "pause" }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: Keys.Control }] },
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [
        { type: "pause" },
        { type: "pointerMove", origin: "viewport", x: spot.x, y: spot.y },
        { type: "pointerDown", button: 0 },
        { type: "pointerUp", button: 0 },
        { type: "pause" },
      ],
    },
  ]);
}

// Scrolls the source view to its end, and `sideways` pixels to the right, and checks in
// a screenshot's pixels that a line number shown there is drawn in its ink, the numbers
// staying at the view's edge.
async function lineNumberDrawnAtEnd(app, name, sideways = 0) {
  await app.evaluate(`const scroller = document.querySelector(".source-pane .cm-scroller");
    scroller.scrollTop = scroller.scrollHeight; scroller.scrollLeft = arguments[0];`, [sideways]);
  const number = await waitUntil(
    () => app.evaluate(`const scroller = document.querySelector(".source-pane .cm-scroller");
      if (scroller.scrollTop < 40000 || scroller.scrollLeft !== arguments[0]) return null;
      const view = scroller.getBoundingClientRect();
      const shown = [...document.querySelectorAll(".source-pane .cm-lineNumbers .cm-gutterElement")]
        .map((e) => ({ e, box: e.getBoundingClientRect() }))
        .filter(({ e, box }) => e.textContent && box.top >= view.top && box.bottom <= view.bottom);
      if (shown.length < 3) return null;
      // The numbers follow a scroll once its event is handled, before the next frame.
      if (Math.abs(document.querySelector(".source-pane .cm-gutters").getBoundingClientRect().left - view.left) >= 1) return null;
      const { e, box } = shown[Math.floor(shown.length / 2)];
      return { box: { left: box.left, top: box.top + 2, right: box.right, bottom: box.bottom - 2 }, ink: getComputedStyle(e).color, text: e.textContent };`, [sideways]),
    "line numbers at the view's edge at the section's end",
  );
  const pixels = pixelsOf(await app.screenshot(name), number.box);
  const ink = countNear(pixels, rgbOf(number.ink), 90);
  assert(ink > pixels.width * pixels.height * 0.03, `line number ${number.text} drawn at the section's end (${ink} ink pixels)`);
}

async function openSettings(app) {
  await openPalette(app, TimeoutMs);
  await keys(app, typing("settings"));
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command === "view.settings";`),
    "the settings command",
  );
  await keys(app, press(Enter));
  await waitUntil(() => exists(app, ".settings-page[data-state=open]"), "the settings page");
}

async function step(app, direction, expected) {
  await click(app, `.section-${direction}`);
  await waitUntil(async () => (await firstLine(app)) === expected, `the section of ${expected}`);
}

test("lands a heading link and a search hit in their sections of a 40 MiB document, steps both ways and saves a word typed in the last", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "notes");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "large.md");
  writeSections(path);
  // The document is large enough not to be left behind in the temporary folder.
  context.cleanups.push(() => rmSync(path, { force: true }));
  const original = readFileSync(path);
  assertEqual(original.length, Sections * Section, "the generated size");
  const data = join(environment.env.XDG_DATA_HOME, DataFolderName);
  mkdirSync(data, { recursive: true });
  const seeded = spawnSync(RequestTool, [data], { input: `${JSON.stringify({ request: { type: "workspace", path: folder } })}\n`, env: environment.env });
  assertEqual(seeded.status, 0, `seeding the recent list: ${seeded.stderr}`);

  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitUntil(async () => (await firstLine(app)) === marker(0), "the first section");
  assertEqual(await disabled(app, "previous"), true, "no step before the first section");
  assertEqual(await place(app), "Large document, shown in sections · from line 1", "the strip's first line");

  // A link to a heading far down: its section comes, the caret on the heading.
  await ctrlClickText(app, "the middle");
  await waitUntil(async () => (await firstLine(app)) === marker(Middle), "the middle section");
  await waitUntil(async () => (await activeLine(app)) === MiddleHeading, "the caret on the heading");
  await step(app, "next", marker(Middle + 1));
  await step(app, "previous", marker(Middle));

  // A hit of the workspace search in the last section brings that section. The
  // sidebar's key first leaves immersive mode, then shows the rail.
  await keys(app, chord([Keys.Control], "\\"));
  await waitUntil(() => app.evaluate(`return !document.querySelector("[data-testid=shell]").hasAttribute("data-immersive");`), "immersive mode left");
  if (!(await exists(app, ".recent-list"))) await keys(app, chord([Keys.Control], "\\"));
  await waitUntil(
    () => app.evaluate(`const entry = [...document.querySelectorAll(".recent-open")].find((b) => b.textContent.trim() === "notes");
      entry?.click(); return !!entry;`),
    "the folder in the recent list",
  );
  await waitUntil(() => exists(app, ".tree-row"), "the workspace open");
  await keys(app, chord([Keys.Control, Keys.Shift], "f"));
  await waitUntil(() => exists(app, ".search-field"), "the search panel");
  await click(app, ".search-field");
  await keys(app, [...typing(FarWord), ...press(Enter)]);
  await waitUntil(() => exists(app, ".search-hit"), "the far word's hit");
  await click(app, ".search-hit");
  await waitUntil(async () => (await firstLine(app)) === marker(Sections - 1), "the last section");
  await waitUntil(async () => (await activeLine(app)) === FarLine, "the caret on the hit's line");
  assertEqual(await disabled(app, "next"), true, "no step past the last section");
  // Lines count in the whole document: the last section begins on the line after every line break before it.
  const before = original.subarray(0, (Sections - 1) * Section).toString("latin1").split("\n").length;
  assertEqual(await place(app), `Large document, shown in sections · from line ${before.toLocaleString("en-US")}`, "the strip's line in the last section");

  await step(app, "previous", marker(Sections - 2));
  await step(app, "next", marker(Sections - 1));
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".source-pane .cm-content");`), "the caret in the section shown");
  assertEqual(await activeLine(app), marker(Sections - 1), "the caret at the section's start");
  await keys(app, typing("Hello "));
  await waitUntil(async () => (await firstLine(app)) === `Hello ${marker(Sections - 1)}`, "the typed word");
  await app.screenshot("sections-last");
  await keys(app, chord([Keys.Control], "s"));
  await waitUntil(() => statSync(path).size === original.length + 6, "the saved file", TimeoutMs);
  const at = (Sections - 1) * Section;
  const expected = Buffer.concat([original.subarray(0, at), Buffer.from("Hello "), original.subarray(at)]);
  assert(readFileSync(path).equals(expected), "the file differs from the original only by the typed word");

  // A section's text is tens of thousands of pixels tall: its line numbers are drawn
  // down to its end, with wrapping on and, the numbers pinned against sideways
  // scrolling, with it off.
  await lineNumberDrawnAtEnd(app, "sections-end");
  await openSettings(app);
  await click(app, '[data-fold="display"] > .disclosure-toggle');
  // The option's box is marked for the click, which goes where a writer's pointer would.
  await waitUntil(
    () => app.evaluate(`const label = [...document.querySelectorAll('[data-fold="display"] label.settings-check')].find((l) => l.textContent.trim() === arguments[0]);
      label?.scrollIntoView({ block: "center" });
      label?.querySelector("input").setAttribute("data-e2e", "wrap");
      return !!label;`, [WrapCheck]),
    "the wrapping option",
  );
  await click(app, "input[data-e2e=wrap]");
  await keys(app, press(Escape));
  await waitUntil(async () => !(await exists(app, ".settings-page")), "the settings page closed");
  await waitUntil(() => app.evaluate(`return !document.querySelector(".source-pane .cm-content").classList.contains("cm-lineWrapping");`), "wrapping off");
  await lineNumberDrawnAtEnd(app, "sections-end-unwrapped");
  // The far word's line, once laid out unwrapped, makes the text wider than the view.
  await app.evaluate(`document.querySelector(".source-pane .cm-scroller").scrollTop = 0;`);
  await waitUntil(
    () => app.evaluate(`const scroller = document.querySelector(".source-pane .cm-scroller"); return scroller.scrollWidth - scroller.clientWidth > arguments[0];`, [Sideways]),
    "the text wider than the view",
  );
  await lineNumberDrawnAtEnd(app, "sections-end-sideways", Sideways);
});
