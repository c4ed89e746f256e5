// The writing aids end to end in the real program: a Japanese document draws its ruby
// reading; an English document draws a curly quote over the straight one it keeps on
// disk; selecting all of a long document leaves the highlight to the browser; and a
// heading chosen in the outline comes to rest 36 px under the writing pane's top; focus
// mode and typewriter scrolling, turned on from the palette, dim the other paragraphs
// and keep the line being written at 45 % of the pane; and words selected with the
// keyboard stay readable over their band in every theme.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  assert, assertEqual, countNear, homeWithDocuments, openPalette, pixelsOf, pressKeys as keys, rgbOf, startProgram, test, waitFor,
} from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const waitUntil = (check, what, options = {}) => waitFor(check, what, TimeoutMs, options);
const ArrowRight = "\uE014";
const Themes = ["paper", "kavelu", "night", "sky", "violet", "violet-night"];
const mouse = (actions) => ({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions });

async function open(context, name, text) {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, name);
  writeFileSync(path, text);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  // A long document shows its head first, read-only, and is read whole on the next turn:
  // the view is the whole document once it takes typing.
  await waitUntil(() => app.evaluate(`return !!document.querySelector('.writing-container:not([hidden]) .ProseMirror[contenteditable="true"] > *');`), "the writing view");
  return { app, path };
}

test("a Japanese document draws the ruby reading over its base", async (context) => {
  const text = "# 読み方\n\n｜漢字《かんじ》を読むときは、ふりがなを上に小さく書きます。これは日本語の文章です。\n\n東京《とうきょう》の空はとても青いです。\n";
  const { app } = await open(context, "ruby.md", text);
  const rubies = await waitUntil(
    () => app.evaluate(`const found = [...document.querySelectorAll(".writing-container .ProseMirror .pm-ruby")].map((e) => [e.textContent, e.dataset.ruby]);
      return found.length >= 2 ? found : null;`),
    "the ruby decorations",
  );
  assertEqual(rubies, [["漢字", "かんじ"], ["東京", "とうきょう"]], "the bases and their readings");
  await app.screenshot("aids-ruby");
});

test("an English document draws curly quotes while the saved file keeps the straight ones", async (context) => {
  const text = '# Notes\n\nShe said "hello there" and left the room without another word to anyone.\n\nThe second paragraph stays as it is.\n';
  const { app, path } = await open(context, "quotes.md", text);
  const shown = await waitUntil(
    () => app.evaluate(`const found = [...document.querySelectorAll(".writing-container .ProseMirror .pm-typographic")].map((e) => [e.textContent, e.dataset.show]);
      return found.length ? found : null;`),
    "the typographic decorations",
  );
  assert(shown.some(([typed, show]) => typed === '"' && show === "\u201C"), `an opening curly quote over a straight one (${JSON.stringify(shown)})`);
  // The writer types before the second paragraph and saves: the quotes on disk stay straight.
  await app.evaluate(`const p = [...document.querySelectorAll(".writing-container .ProseMirror > p")].find((e) => e.textContent.startsWith("The second"));
    p.closest(".ProseMirror").focus();
    window.getSelection().collapse(p.firstChild, 0);`);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
  await keys(app, typing("Now "));
  await waitUntil(() => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").textContent.includes("Now The second");`), "the typed word");
  await keys(app, chord([Keys.Control], "s"));
  const expected = text.replace("The second", "Now The second");
  await waitUntil(() => readFileSync(path, "utf8") === expected, "the saved bytes: straight quotes and the typed word only");
});

test("a long document draws its curly quotes near the part in view, and a scroll brings them to the far end", async (context) => {
  const paragraph = (i) => `Paragraph ${i} said "quote ${i}" and the writer went on with a line of plain words.`;
  const text = Array.from({ length: 1500 }, (_, i) => paragraph(i)).join("\n\n") + "\n";
  const { app } = await open(context, "stretch.md", text);
  // Each paragraph's own opening curly quote, or null where nothing is drawn.
  const quotes = (index) => app.evaluate(`const p = document.querySelectorAll(".writing-container:not([hidden]) .ProseMirror > p")[arguments[0]];
    const q = p && p.querySelector(".pm-typographic");
    return q ? q.dataset.show : null;`, [index]);
  await waitUntil(async () => (await quotes(0)) === "\u201C", "the first paragraph's curly quote");
  assertEqual(await quotes(1499), null, "the last paragraph, far out of view, is not drawn yet");
  await app.evaluate(`const scroller = document.querySelector(".writing-container:not([hidden]) .writing-scroll");
    scroller.scrollTop = scroller.scrollHeight;`);
  await waitUntil(async () => (await quotes(1499)) === "\u201C", "the last paragraph's curly quote after the scroll");
  await waitUntil(async () => (await quotes(0)) === null, "the first paragraph let go of once far out of view");
});

test("select-all in a 30,000-position document leaves the highlight to the browser", async (context) => {
  const paragraph = (i) => `Paragraph ${String(i).padStart(3, "0")} carries enough plain words to fill a long line of the writing view here.`;
  const text = Array.from({ length: 360 }, (_, i) => paragraph(i)).join("\n\n") + "\n";
  const { app } = await open(context, "long.md", text);
  // The editor's document, not the page: blocks far off screen stand in the page as empty boxes.
  const size = await app.evaluate(`return document.querySelector(".writing-container .ProseMirror").pmViewDesc.node.content.size;`);
  assert(size > 30000, `a document over 30,000 positions (${size})`);
  await app.evaluate(`const p = document.querySelector(".writing-container .ProseMirror > p");
    p.closest(".ProseMirror").focus();
    window.getSelection().collapse(p.firstChild, 0);`);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
  const before = await app.evaluate(`return document.querySelector(".writing-container .ProseMirror").classList.contains("native-selection");`);
  assertEqual(before, false, "a caret is painted by the view");
  await keys(app, chord([Keys.Control], "a"));
  await waitUntil(
    () => app.evaluate(`return document.querySelector(".writing-container .ProseMirror").classList.contains("native-selection");`),
    "native-selection on the editor after select-all",
  );
});

test("a heading chosen in the outline lands 36 px under the writing pane's top", async (context) => {
  const sections = Array.from({ length: 40 }, (_, i) =>
    `## Section ${i + 1}\n\n` + Array.from({ length: 3 }, (_, k) => `Section ${i + 1} paragraph ${k + 1} has a line of words that fills the measure of the page.`).join("\n\n"),
  );
  const { app } = await open(context, "outline.md", "# Book\n\n" + sections.join("\n\n") + "\n");
  // The sidebar's key first leaves immersive mode, then shows the rail; the outline is one of its panels.
  await keys(app, chord([Keys.Control], "\\"));
  await waitUntil(() => app.evaluate(`return !document.querySelector("[data-testid=shell]").hasAttribute("data-immersive");`), "immersive mode left");
  await keys(app, chord([Keys.Control], "\\"));
  await waitUntil(() => app.evaluate(`const tab = [...document.querySelectorAll(".sidebar-panels [role=tab]")].find((b) => b.textContent === "Outline");
    if (!tab) return false; tab.click(); return true;`), "the outline tab");
  const row = await waitUntil(
    () => app.evaluate(`const row = [...document.querySelectorAll(".outline-row")].find((r) => r.textContent.includes("Section 30"));
      if (!row) return null; row.scrollIntoView({ block: "center" });
      const box = row.querySelector(".outline-text").getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`),
    "the outline row of Section 30",
  );
  await app.session.performActions([mouse([{ type: "pointerMove", origin: "viewport", x: row.x, y: row.y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }])]);
  await app.session.releaseActions();
  const landed = () => app.evaluate(`const heading = [...document.querySelectorAll(".writing-container .ProseMirror > h2")].find((h) => h.textContent === "Section 30");
    const pane = document.querySelector(".writing-scroll");
    return Math.round((heading.getBoundingClientRect().top - pane.getBoundingClientRect().top) * 10) / 10;`);
  await waitUntil(async () => Math.abs((await landed()) - 36) <= 2, "Section 30 at 36 px under the pane's top", { intervalMs: 100 });
  await app.screenshot("aids-outline-landing");
});

// Runs a window command from the palette as a writer does: its words, then Enter.
async function fromPalette(app, words, id) {
  await openPalette(app, TimeoutMs);
  await keys(app, typing(words));
  await waitUntil(() => app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command;`), "a palette row");
  const chosen = await app.evaluate(`return document.querySelector(".palette-row[aria-selected=true]")?.dataset.command;`);
  assertEqual(chosen, id, `the palette's first row for "${words}"`);
  await keys(app, [{ type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
  await waitUntil(() => app.evaluate(`return !document.querySelector(".palette");`), "the palette closed");
}

test("focus mode and typewriter scrolling from the palette: the other paragraphs dim and the line written rests at 45 %", async (context) => {
  const paragraph = (i) => `Paragraph ${i} holds a sentence of plain words, long enough to wrap once in the writing view's measure here.`;
  const { app } = await open(context, "typewriter.md", "# Draft\n\n" + Array.from({ length: 60 }, (_, i) => paragraph(i + 1)).join("\n\n") + "\n");
  await fromPalette(app, "focus mode", "view.focus");
  await waitUntil(() => app.evaluate(`return document.querySelector(".writing-scroll")?.hasAttribute("data-focus-paragraph");`), "focus mode on the pane");
  await fromPalette(app, "typewriter", "view.typewriter");
  await waitUntil(() => app.evaluate(`return document.querySelector(".writing-scroll")?.hasAttribute("data-typewriter");`), "typewriter scrolling on the pane");
  const padding = await app.evaluate(`return [parseFloat(getComputedStyle(document.querySelector(".writing-container .writing-editor")).paddingBottom), innerHeight];`);
  assert(Math.abs(padding[0] - padding[1] * 0.55) <= 1, `55vh under the last line (${JSON.stringify(padding)})`);

  // The caret at the end of a paragraph near the pane's foot; typing brings its line to the resting height.
  await app.evaluate(`const pane = document.querySelector(".writing-scroll");
    const low = [...document.querySelectorAll(".writing-container .ProseMirror > p")].find((p) => p.getBoundingClientRect().bottom > pane.getBoundingClientRect().bottom - 60);
    low.closest(".ProseMirror").focus();
    window.getSelection().collapse(low.lastChild, low.lastChild.textContent.length);`);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
  const before = await app.evaluate(`return document.querySelector(".writing-scroll").scrollTop;`);
  await keys(app, typing(" More"));
  const resting = () => app.evaluate(`const pane = document.querySelector(".writing-scroll").getBoundingClientRect();
    const box = window.getSelection().getRangeAt(0).getBoundingClientRect();
    return box.height > 0 ? Math.round(((box.top + box.height / 2 - pane.top) / pane.height) * 1000) / 10 : null;`);
  let share = null;
  await waitUntil(async () => Math.abs((share = await resting()) - 45) <= 2, "the caret's line at 45 % of the pane", { intervalMs: 100 }).catch((error) => {
    throw new Error(`${error.message}: at ${share} %`);
  });
  assert((await app.evaluate(`return document.querySelector(".writing-scroll").scrollTop;`)) > before, "the pane scrolled to bring the line up");
  const dimmed = await app.evaluate(`const editor = document.querySelector(".writing-container .writing-editor");
    const current = editor.querySelector("[data-focus-current]");
    const other = [...editor.querySelectorAll(":scope > p")].find((p) => p !== current && !p.contains(current));
    return [editor.dataset.focus, current ? getComputedStyle(current).opacity : null, other ? getComputedStyle(other).opacity : null];`);
  assertEqual(dimmed[0], "paragraph", "focus mode lights the paragraph");
  assert(Number(dimmed[1]) === 1 && Number(dimmed[2]) < 1, `the paragraph written in stays lit, another dims (${JSON.stringify(dimmed)})`);
  await app.screenshot("aids-typewriter-focus");
});

test("selected words read over their band, which lies behind the text, in every theme", async (context) => {
  const { app } = await open(context, "band.md", "# Band\n\nThe quick brown fox jumps over the lazy dog and runs far away.\n");
  await app.evaluate(`const p = document.querySelector(".writing-container .ProseMirror > p");
    p.closest(".ProseMirror").focus();
    window.getSelection().collapse(p.firstChild, 4);`);
  await waitUntil(() => app.evaluate(`return !!document.activeElement?.closest(".ProseMirror");`), "the caret in the writing view");
  for (let i = 0; i < 3; i++) await keys(app, chord([Keys.Control, Keys.Shift], ArrowRight));
  await waitUntil(() => app.evaluate(`return String(window.getSelection()).trim() === "quick brown fox";`), "three words selected");
  for (const theme of Themes) {
    await app.evaluate(`document.documentElement.dataset.theme = arguments[0];`, [theme]);
    // Where the words stand and the colours the theme gives them; what shows there is read off the window's pixels.
    const seen = await waitUntil(
      () => app.evaluate(`const band = document.querySelector(".selection-layer .selection-band");
        if (!band) return null;
        const box = window.getSelection().getRangeAt(0).getBoundingClientRect();
        return { box: { left: box.left + 2, top: box.top + 3, right: box.right - 2, bottom: box.bottom - 3 },
          ink: getComputedStyle(document.querySelector(".writing-container .ProseMirror > p")).color,
          band: getComputedStyle(band).backgroundColor, ratio: devicePixelRatio };`),
      `the band in ${theme}`,
    );
    assertEqual(seen.ratio, 1, "one window pixel per CSS pixel");
    const pixels = pixelsOf(await app.screenshot(`aids-band-${theme}`), seen.box);
    const area = pixels.width * pixels.height;
    const band = countNear(pixels, rgbOf(seen.band), 12);
    const ink = countNear(pixels, rgbOf(seen.ink), 90);
    assert(band > area * 0.3, `${theme}: the band drawn under the words (${band} of ${area} pixels)`);
    assert(ink > area * 0.03, `${theme}: the words' own ink over the band (${ink} of ${area} pixels)`);
  }
});
