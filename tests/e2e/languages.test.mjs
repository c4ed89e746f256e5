// Every interface language end to end: the language setting, arriving as another
// window's settings broadcast, switches the frame to that language's catalog texts,
// its `lang` and its direction; a picture of each is kept as an artifact. A list item
// runs in its own text's direction, never the interface's: on the window's pixels, in the
// Paper and Night themes, each item's text stands by its marker either way round.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, grayPixels, homeWithDocuments, root, seedSettings, sleep, startProgram, test, waitFor } from "./harness.mjs";

const Languages = ["en", "zh-CN", "zh-TW", "ja", "ko", "ru", "es", "pt-BR", "fr", "vi", "ms", "id", "th", "de", "ar", "tr"];

function catalog(code) {
  return JSON.parse(readFileSync(join(root, "ui/src/i18n/locales", `${code}.json`), "utf8"));
}

async function until(app, script, args, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await app.evaluate(script, args);
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test("each of the sixteen languages shows its own texts in the frame", async (context) => {
  const app = await startProgram();
  context.programs.push(app);
  await app.waitForReady();
  await until(app, `return !!document.querySelector(".welcome-description");`, [], "the frame");
  for (const code of Languages) {
    const texts = catalog(code);
    const sent = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: { language: arguments[0] } } })
         .then(() => done(true), (error) => done(String(error)));`,
      [code],
    );
    assertEqual(sent, true, `the settings event for ${code} was sent`);
    await until(
      app,
      `return document.documentElement.lang === arguments[0]
          && document.querySelector(".welcome-description")?.textContent === arguments[1];`,
      [code, texts["ui.welcomeDescription"]],
      `the frame in ${code}`,
    );
    const shown = await app.evaluate(`return { dir: document.documentElement.dir, ready: document.querySelector(".statusbar")?.textContent ?? "" };`);
    assertEqual(shown.dir, code === "ar" ? "rtl" : "ltr", `direction of ${code}`);
    if (!shown.ready.includes(texts["ui.ready"])) throw new Error(`the status bar of ${code} reads ${shown.ready}`);
    await app.screenshot(`language-${code}`);
  }
});

/** How far an item's marker stands from the start of its text: at most this many pixels. */
const MarkerReach = 40;

// An English README with a list in Arabic among its English lists: each item runs in its
// own text's direction, whichever way the interface and the document run.
const MixedLists = [
  "# Notes for the week",
  "These notes are written in English for everyone on the team, with a list of what to bring written in Arabic for the office in Cairo.",
  "- البند الأول من القائمة\n- البند الثاني",
  "1. البند الأول\n2. البند الثاني",
  "- item one\n- item two",
  "More English text follows the lists, so that the document reads as English from its first line to its last.",
].join("\n\n");

const DirectionCases = [
  { what: "an Arabic list under the English interface", interface: "en", text: "---\nlang: ar\n---\n\n# قائمة\n\n1. البند الأول\n2. البند الثاني\n" },
  { what: "an English list under the Arabic interface", interface: "ar", text: "# A list\n\n- item one\n- item two\n" },
  { what: "Arabic and English lists in an English document under the English interface", interface: "en", text: MixedLists },
  { what: "Arabic and English lists in an English document under the Arabic interface", interface: "ar", text: MixedLists },
];

// The first line of every item: where its text is and which way it runs.
const ItemLines = `
  return [...document.querySelectorAll(".writing-container:not([hidden]) .ProseMirror li > .list-item-body > p:first-child")].map((p) => {
    const range = document.createRange();
    range.selectNodeContents(p);
    // Its words may stand in boxes of their own: the line is all the boxes beside the first.
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const line = rects.filter((r) => Math.abs(r.top - rects[0].top) < 2);
    return {
      text: p.textContent,
      left: Math.min(...line.map((r) => r.left)), right: Math.max(...line.map((r) => r.right)),
      top: rects[0].top, bottom: rects[0].bottom, rtl: getComputedStyle(p).direction === "rtl",
    };
  });`;

/** How far the marker stands from the start of an item's line on the picture: the ink nearest it outside the text. */
function markerGap(shot, line) {
  const from = Math.max(0, Math.round(line.left) - 800);
  const pixels = grayPixels(shot, { left: from, top: line.top, width: 1600, height: line.bottom - line.top });
  // The ground is the row's commonest grey, dark or light as the theme has it.
  const counts = new Map();
  for (const value of pixels.data) counts.set(value, (counts.get(value) ?? 0) + 1);
  const ground = [...counts].sort((a, b) => b[1] - a[1])[0][0];
  const inked = (x) => {
    for (let y = 0; y < pixels.height; y++) if (Math.abs(pixels.data[y * pixels.width + x] - ground) > 90) return true;
    return false;
  };
  // A few pixels next to the text are left out: a glyph may reach past its advance.
  for (let d = 3; d < 800; d++) {
    const x = line.rtl ? Math.round(line.right) + d - from : Math.round(line.left) - d - from;
    if (x >= 0 && x < pixels.width && inked(x)) return d;
  }
  return null;
}

for (const [index, { what, interface: language, text }] of DirectionCases.entries()) {
  for (const theme of ["paper", "night"]) {
    test(`${what}: each item's text stands by its marker in the ${theme} theme`, async (context) => {
      const { environment, folder } = homeWithDocuments();
      seedSettings(environment, { theme, themeChosen: true });
      const path = join(folder, "list.md");
      writeFileSync(path, text);
      const app = await startProgram({ args: [path], environment });
      context.programs.push(app);
      await app.waitForReady();
      await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror li p");`), "the list in the writing view", 30000);
      const sent = await app.session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: arguments[0] } })
           .then(() => done(true), (error) => done(String(error)));`,
        [{ ...(await app.request({ type: "settings" })).ok, language }],
      );
      assertEqual(sent, true, "the settings event was sent");
      await waitFor(() => app.evaluate(`return document.documentElement.lang === arguments[0];`, [language]), `the ${language} interface`, 15000);
      const lines = await app.evaluate(ItemLines);
      const shot = await app.screenshot(`list-${index + 1}-${language}-interface-${theme}`);
      const far = lines.map((line) => ({ item: line.text, rtl: line.rtl, gap: markerGap(shot, line) })).filter(({ gap }) => gap === null || gap > MarkerReach);
      assert(far.length === 0, `items whose marker stands apart from their text: ${JSON.stringify(far)}`);
    });
  }
}
