// What a writer sees, measured on the real window in the Paper and Night themes and in
// the English and Arabic interfaces, with a picture of each kept: the navigation strip
// stands beside the text at the pane's trailing edge and never over it; a selection or a
// find match on the first line of a wrapped paragraph is painted one line tall; the
// quick settings card of the sample floats over the page without narrowing it.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, exists, homeWithDocuments, pressKeys, seedSettings, startProgram, test, waitFor } from "./harness.mjs";
import { chord, Keys, typing } from "./webdriver.mjs";

const TimeoutMs = 30000;
const Escape = "\uE00C";
const Right = "\uE014";
const Looks = [
  { theme: "paper", language: "en" },
  { theme: "paper", language: "ar" },
  { theme: "night", language: "en" },
  { theme: "night", language: "ar" },
];
const named = ({ theme, language }) => `${theme}-${language}`;

/**
 * Stores a look and hands it to the window as another window's settings broadcast (the
 * whole record: a broadcast stands for all of it), then waits for the window to wear it.
 */
async function wear(app, look) {
  const stored = await app.request({ type: "settings" });
  const settings = { ...stored.ok, theme: look.theme, themeChosen: true, language: look.language };
  await app.request({ type: "configure", settings });
  await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: arguments[0] } }).then(done, done);`,
    [settings],
  );
  await waitFor(
    () => app.evaluate(`const root = document.documentElement; return root.lang === arguments[0] && root.dataset.theme === arguments[1];`, [look.language, look.theme]),
    `the ${named(look)} look`,
    TimeoutMs,
  );
}

/** Polls `read` until `holds` is true of what it read; a time-out names the last reading. */
async function until(read, holds, what) {
  let last;
  try {
    return await waitFor(async () => {
      last = await read();
      return holds(last) ? last : null;
    }, what, TimeoutMs);
  } catch {
    throw new Error(`${what}: never so, last read ${JSON.stringify(last)}`);
  }
}

const sections = Array.from({ length: 14 }, (_, i) =>
  [`## Section ${i + 1}`, ...Array.from({ length: 3 }, (_, j) => `Paragraph ${j + 1} of section ${i + 1} says enough words to wrap over more than one line at the page's usual measure, which is what a README's paragraphs do.`)].join("\n\n"),
);
const Readme = `# A README\n\n${sections.join("\n\n")}\n`;

// The box of the text column (every line of the paragraphs in view), the strip's and the pane's.
const StripBoxes = `
  const box = (r) => ({ left: Math.round(r.left), right: Math.round(r.right), width: Math.round(r.width) });
  const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
  const strip = document.querySelector(".navigation-strip");
  const lines = [...editor.querySelectorAll(":scope > p")].slice(0, 6).flatMap((p) => {
    const range = document.createRange();
    range.selectNodeContents(p);
    return [...range.getClientRects()];
  });
  return {
    rtl: document.documentElement.dir === "rtl",
    strip: strip ? box(strip.getBoundingClientRect()) : null,
    text: { left: Math.round(Math.min(...lines.map((r) => r.left))), right: Math.round(Math.max(...lines.map((r) => r.right))) },
    pane: box(editor.closest(".writing-scroll").getBoundingClientRect()),
  };`;

for (const look of Looks) {
  test(`the navigation strip stands at the pane's trailing edge beside the text, with the rail open, in the ${named(look)} look`, async (context) => {
    const { environment, folder } = homeWithDocuments();
    // The rail takes the pane's leading side, so the pane meets the window's edge on one side only.
    seedSettings(environment, { immersive: false, theme: look.theme, themeChosen: true, language: look.language });
    const path = join(folder, "README.md");
    writeFileSync(path, Readme);
    const app = await startProgram({ args: [path], environment });
    context.programs.push(app);
    await app.waitForReady();
    await waitFor(() => exists(app, ".navigation-strip .strip-mark"), "the navigation strip", TimeoutMs);
    await waitFor(async () => {
      if (await exists(app, ".app-shell[data-sidebar]")) return true;
      await pressKeys(app, chord([Keys.Control], "\\"));
      return false;
    }, "the rail open", TimeoutMs, { intervalMs: 1000 });
    // Beside the text on the side it ends, inside the pane: never over a word. The
    // interface's direction turned the other way, it stands at the other edge.
    for (const shown of [look, { ...look, language: look.language === "ar" ? "en" : "ar" }]) {
      if (shown !== look) await wear(app, shown);
      await until(
        () => app.evaluate(StripBoxes),
        ({ rtl, strip, text, pane }) =>
          strip !== null && strip.width > 0 && strip.left >= pane.left && strip.right <= pane.right && (rtl ? strip.right <= text.left : strip.left >= text.right),
        `the strip beside the text in the ${named(shown)} look`,
      );
      await app.screenshot(`strip-${named(look)}${shown === look ? "" : `-then-${shown.language}`}`);
    }
  });
}

// The bands painted and the first two lines of the paragraph that starts with `words`.
const BandBoxes = `
  const p = [...document.querySelectorAll(".writing-container:not([hidden]) .ProseMirror > p")].find((p) => p.textContent.startsWith(arguments[0]));
  const range = document.createRange();
  range.selectNodeContents(p);
  const tops = [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))].sort((a, b) => a - b);
  const first = [...range.getClientRects()].find((r) => Math.round(r.top) === tops[0]);
  return {
    bands: [...document.querySelectorAll(".selection-layer .selection-band")].map((band) => {
      const r = band.getBoundingClientRect();
      return { top: Math.round(r.top), bottom: Math.round(r.bottom), height: Math.round(r.height) };
    }),
    line: { top: Math.round(first.top), bottom: Math.round(first.bottom) },
    next: tops[1],
  };`;

// One band, as tall as the first line (from its text's top to where the next line's begins), over none of the next line's words.
const oneLineTall = ({ bands: [band, ...more], line, next }) =>
  band !== undefined && more.length === 0 && band.top <= line.top + 1 && band.bottom >= line.bottom - 1 && band.bottom <= next + 1 && band.height < next - line.top + 2;

test("a selection and a find match on the first line of a wrapped paragraph are painted one line tall, in each look", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "README.md");
  writeFileSync(path, Readme);
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return document.querySelector(".writing-container:not([hidden]) .ProseMirror")?.isContentEditable === true;`), "the editable writing view", TimeoutMs);
  const opening = "Paragraph 2 of section 1 ";
  for (const look of Looks) {
    await wear(app, look);
    // The caret before the paragraph's first word, then two words taken with the keys.
    await app.evaluate(`
      const editor = document.querySelector(".writing-container:not([hidden]) .ProseMirror");
      const p = [...editor.querySelectorAll(":scope > p")].find((p) => p.textContent.startsWith(arguments[0]));
      editor.focus();
      window.getSelection().collapse(p.firstChild, 0);`, [opening]);
    await pressKeys(app, [...chord([Keys.Control, Keys.Shift], Right), ...chord([Keys.Control, Keys.Shift], Right)]);
    await until(() => app.evaluate(BandBoxes, [opening]), oneLineTall, `the selection's band in the ${named(look)} look`);
    await app.screenshot(`band-selection-${named(look)}`);

    // The find box's match is the selection, painted the same way.
    await pressKeys(app, chord([Keys.Control], "f"));
    await waitFor(() => app.evaluate(`return document.activeElement?.closest(".find-panel") !== null;`), "the find box", TimeoutMs);
    await pressKeys(app, [...chord([Keys.Control], "a"), ...typing("Paragraph 3 of section 1"), { type: "keyDown", value: Keys.Enter }, { type: "keyUp", value: Keys.Enter }]);
    await until(() => app.evaluate(BandBoxes, ["Paragraph 3 of section 1 "]), oneLineTall, `the find match's band in the ${named(look)} look`);
    await app.screenshot(`band-match-${named(look)}`);
    await pressKeys(app, [{ type: "keyDown", value: Escape }, { type: "keyUp", value: Escape }]);
    await waitFor(async () => !(await exists(app, ".find-panel")), "the find box closed", TimeoutMs);
  }
});

// The page's boxes: the document's stack, the writing pane and its text column.
const PageBoxes = `
  const width = (selector) => Math.round(document.querySelector(selector)?.getBoundingClientRect().width ?? -1);
  const card = document.querySelector(".quick-settings")?.getBoundingClientRect();
  const pane = document.querySelector(".writing-container:not([hidden]) .writing-scroll")?.getBoundingClientRect();
  return {
    stack: width(".document-stack"),
    pane: width(".writing-container:not([hidden]) .writing-scroll"),
    text: width(".writing-container:not([hidden]) .ProseMirror"),
    card: card && pane ? { over: card.left >= pane.left && card.right <= pane.right && card.top >= pane.top && card.bottom <= pane.bottom } : null,
  };`;

for (const look of Looks) {
  test(`the sample's quick settings card floats over the page without narrowing it, in the ${named(look)} look`, async (context) => {
    const { environment } = homeWithDocuments();
    seedSettings(environment, { theme: look.theme, themeChosen: true, language: look.language });
    const app = await startProgram({ environment });
    context.programs.push(app);
    await app.waitForReady();
    // "Open sample document", the welcome's third and quieter choice.
    await waitFor(() => exists(app, ".welcome > button.link-button"), "the welcome view", TimeoutMs);
    await app.evaluate(`document.querySelector(".welcome > button.link-button").click();`);
    await waitFor(() => exists(app, ".quick-settings .quick-settings-close"), "the quick settings card", TimeoutMs);
    await waitFor(() => exists(app, ".writing-container:not([hidden]) .ProseMirror p"), "the sample in the writing view", TimeoutMs);
    const withCard = await until(() => app.evaluate(PageBoxes), (boxes) => boxes.card?.over === true && boxes.text > 0, "the card over the page");
    await app.screenshot(`card-${named(look)}`);
    await app.evaluate(`document.querySelector(".quick-settings-close").click();`);
    const without = await until(() => app.evaluate(PageBoxes), (boxes) => boxes.card === null, "the card closed");
    assert(
      withCard.stack === without.stack && withCard.pane === without.pane && withCard.text === without.text,
      `the page's width with the card and without it: ${JSON.stringify({ withCard, without })}`,
    );
  });
}
