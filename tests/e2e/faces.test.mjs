// CJK face matching in the real program: a Korean word in a Chinese document is drawn by
// the generated "Kavelu Hangul" family, made from a Korean face this computer has, and
// the measurements are still in the page's local storage after a restart. Punctuation
// Latin and CJK text share is set in the Latin face in a Latin document, in whatever
// interface language, and in the Han face in a Chinese one; a Japanese document is set in
// its own faces and its emphasis drawn as sesame marks over the characters.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, closeLastWindow, grayPixels, homeWithDocuments, isolatedEnvironment, startProgram, test, waitFor } from "./harness.mjs";

const TimeoutMs = 30000;
/** An ideograph height no face measures, written into the stored figures between two starts. */
const MarkedIdeograph = 77;

test("a Korean word in a Chinese document takes the matched Hangul face, measured once across restarts", async (context) => {
  const environment = isolatedEnvironment();
  const folder = join(environment.home, "documents");
  mkdirSync(folder, { recursive: true });
  const path = join(folder, "中文.md");
  writeFileSync(path, "---\nlang: zh-Hans\n---\n\n# 标题\n\n中文段落里有한국어单词，也有中文。\n");

  const first = await startProgram({ args: [path], environment });
  context.programs.push(first);
  await first.waitForReady();
  await waitFor(() => first.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror p");`), "the document in the writing view", TimeoutMs);
  const rules = await waitFor(
    () => first.evaluate(`return document.getElementById("kavelu-metrics")?.textContent || null;`),
    "the matched faces' rules",
    TimeoutMs,
  );
  assert(/font-family:"Kavelu Hangul";src:local\("Noto Sans CJK KR"\)/.test(rules), `Kavelu Hangul from Noto Sans CJK KR in ${rules.slice(0, 300)}`);
  await waitFor(
    () => first.evaluate(`return [...document.fonts].some((face) => face.family.replace(/"/g, "") === "Kavelu Hangul" && face.status === "loaded");`),
    "the Hangul family drawing the Korean word",
    TimeoutMs,
  );
  const key = await first.evaluate(`return JSON.parse(localStorage.getItem("kavelu.fontMetrics") || "null")?.key ?? null;`);
  assert(key, "the measurements stored");
  // A figure changed in the store stays as it is only if the next start takes the figures from
  // there: measuring again would put the face's own back.
  await first.evaluate(
    `const entry = JSON.parse(localStorage.getItem("kavelu.fontMetrics"));
     entry.faces["Noto Sans CJK KR"].ideograph = ${MarkedIdeograph};
     localStorage.setItem("kavelu.fontMetrics", JSON.stringify(entry));
     return true;`,
  );
  await closeLastWindow(first, TimeoutMs);
  await first.close();

  const second = await startProgram({ args: [path], environment });
  context.programs.push(second);
  await second.waitForReady();
  const stored = await second.evaluate(`return JSON.parse(localStorage.getItem("kavelu.fontMetrics") || "null");`);
  assert(stored && stored.key === key && stored.faces["Noto Sans CJK KR"]?.ideograph === MarkedIdeograph, `the measurements kept across the restart and not taken again: ${JSON.stringify(stored?.faces?.["Noto Sans CJK KR"])}`);
});

// The advance of the first `character` in the element `selector` finds, in its own font size.
const advance = (app, selector, character) =>
  app.evaluate(
    `const [selector, character] = arguments;
     const block = document.querySelector(selector);
     if (!block) return null;
     const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(character);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(node, at);
       range.setEnd(node, at + 1);
       return range.getBoundingClientRect().width / parseFloat(getComputedStyle(node.parentElement).fontSize);
     }
     return null;`,
    [selector, character],
  );

const setLanguage = (app, language) =>
  app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell("event.emit", { event: "kavelu:settings", payload: { sender: "e2e", settings: { language: arguments[0] } } })
       .then(() => done(true), (error) => done(String(error)));`,
    [language],
  );

test("curly punctuation in a Latin document is set in a Latin face in every view and interface; in Chinese text in the Han face", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const english = join(folder, "letter.md");
  const chinese = join(folder, "信.md");
  writeFileSync(english, "# A letter\n\nYou don’t need a “plan” to begin.\n");
  writeFileSync(chinese, "---\nlang: zh-Hans\n---\n\n# 信\n\n他说：“你好”，然后走了。\n");
  const app = await startProgram({ args: [chinese, english], environment });
  context.programs.push(app);
  await app.waitForReady();
  const paragraph = ".writing-container:not([hidden]) .ProseMirror > p";
  await waitFor(async () => (await app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? "";`, [paragraph])).includes("plan"), "the letter in the writing view", TimeoutMs);
  // A Latin face's apostrophe and quotes are narrow; a CJK face's take a full square.
  const narrow = async (where) => {
    for (const mark of ["’", "“", "”"]) {
      const width = await advance(app, paragraph, mark);
      assert(width !== null && width < 0.5, `${mark} in ${where} is ${width} em wide`);
    }
  };
  await narrow("the writing view");
  await setLanguage(app, "ja");
  await waitFor(() => app.evaluate(`return document.documentElement.lang === "ja";`), "the Japanese interface", TimeoutMs);
  await narrow("the writing view under the Japanese interface");

  await app.evaluate(`document.querySelectorAll(".view-switch button")[2].click();`);
  await waitFor(() => app.evaluate(`return !!document.querySelector(".source-pane:not([hidden]) .cm-line");`), "the source view", TimeoutMs);
  const source = await advance(app, ".source-pane .cm-content", "’");
  assert(source !== null && source < 0.7, `’ in the source view is ${source} em wide`);

  await app.evaluate(`[...document.querySelectorAll(".tab-button")].find((tab) => tab.title.endsWith("信.md")).click();`);
  await app.evaluate(`document.querySelectorAll(".view-switch button")[0].click();`);
  await waitFor(async () => (await app.evaluate(`return document.querySelector(arguments[0])?.textContent ?? "";`, [paragraph])).includes("你好"), "the Chinese letter in the writing view", TimeoutMs);
  const han = await advance(app, paragraph, "“");
  assert(han !== null && han > 0.8, `“ in Chinese text is ${han} em wide`);
});

test("a Japanese document is set in its own faces and draws sesame marks over its emphasis", async (context) => {
  const { environment, folder } = homeWithDocuments();
  const path = join(folder, "強調.md");
  writeFileSync(path, "---\nlang: ja\n---\n\n# 見出し\n\nこれは*強調*です。\n\n`code` もある。\n");
  const app = await startProgram({ args: [path], environment });
  context.programs.push(app);
  await app.waitForReady();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".writing-container:not([hidden]) .ProseMirror .pm-emphasis");`), "the emphasis marked", TimeoutMs);
  const family = await app.evaluate(`return getComputedStyle(document.querySelector(".ProseMirror em")).fontFamily;`);
  assert(family.startsWith('"Kavelu Han ja"'), `the Japanese faces lead: ${family}`);
  // Code in the Japanese text keeps the code face.
  const code = await app.evaluate(`
    const probe = document.querySelector(".writing-root").parentElement.appendChild(document.createElement("span"));
    probe.style.fontFamily = "var(--font-code)";
    const faces = [getComputedStyle(document.querySelector(".ProseMirror p code")).fontFamily, getComputedStyle(probe).fontFamily];
    probe.remove();
    return faces;`);
  assertEqual(code[0], code[1], "the face of code in a Japanese paragraph");
  // The box of a character of the paragraph, and the strip above its ink where a mark over it stands.
  const boxes = await app.evaluate(`
    const p = document.querySelector(".ProseMirror p");
    const box = (character) => {
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(character);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const r = range.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      }
      return null;
    };
    return { size: parseFloat(getComputedStyle(p).fontSize), emphasised: box("強"), plain: box("は") };`);
  const shot = await app.screenshot("japanese-emphasis");
  // Ink in the band over a character, from 0.7 em above its box to 0.1 em inside it.
  const inkAbove = (box) => {
    const pixels = grayPixels(shot, { left: box.left + 2, top: box.top - 0.7 * boxes.size, width: box.width - 4, height: 0.8 * boxes.size });
    return pixels.data.filter((level) => level < 160).length;
  };
  assert(inkAbove(boxes.emphasised) > 0, "a mark over the emphasised character");
  assert(inkAbove(boxes.plain) === 0, "nothing over a plain character");
});
