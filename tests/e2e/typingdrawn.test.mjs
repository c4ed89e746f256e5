// Every selection shows and every line runs its way, with real X keys (xdotool) into the
// real window, read off the window's pixels where only pixels show it and off the boxes
// the page draws elsewhere: a selection on the source view's caret line, in light and
// dark themes; a selection in a right-to-left paragraph of the writing view, and the
// letters of a word it starts inside; an inline formula and a table in an Arabic
// document; Korean lines in the writing view and in the Copy for… summary; a find match
// in a diagram's source.
import { assert, assertEqual, countNear, pixelsOf, rgbOf, sleep, test, waitFor, grayPixels } from "./harness.mjs";
import { caretInWriting, homeWith, PauseMs, press, start, switchView, TimeoutMs, typeText } from "./typist.mjs";

/** The window's pixels as a screenshot shows them, with the colour of the selection's ground the theme draws. */
async function shot(app, name) {
  return app.screenshot(name);
}

/** The share of a box's pixels within a small distance of `colour`. */
function share(file, box, colour) {
  const pixels = pixelsOf(file, box);
  return countNear(pixels, colour, 14) / (pixels.width * pixels.height);
}

/** Sets a theme on the page, as the appearance settings do. */
const theme = (app, name) => app.evaluate(`document.documentElement.dataset.theme = arguments[0]; return true;`, [name]);

/** The colour of the selection ground the page's theme gives, as [r, g, b]. */
const selectionColour = async (app) => rgbOf(await app.evaluate(`const probe = document.createElement("div"); probe.style.background = "var(--selection)"; document.body.append(probe);
  const colour = getComputedStyle(probe).backgroundColor; probe.remove(); return colour;`));

/** The boxes of the text the source view's selection covers, in window pixels, a little inside. */
const sourceSelectionBoxes = (app) =>
  app.evaluate(`const view = document.querySelector(".source-pane:not([hidden]) .cm-content")?.cmTile?.root?.view;
    const { from, to } = view.state.selection.main;
    const start = view.coordsAtPos(from, 1), end = view.coordsAtPos(to, -1);
    return { text: view.state.sliceDoc(from, to), left: Math.min(start.left, end.left) + 2, right: Math.max(start.left, end.left) - 2, top: start.top + 3, bottom: start.bottom - 3 };`);

test("the source view shows a word selected on the caret's line, English and Arabic, in a light and a dark theme", async (context) => {
  const { environment, paths } = homeWith({ "lines.md": "First line of the file.\n\nمرحبا بالعالم هذا نص.\n" });
  const app = await start(context, environment, [paths["lines.md"]]);
  await caretInWriting(app);
  await switchView(app, "source");
  // In a right-to-left line Home goes to its start, at the right, and Ctrl+Shift+Left selects the word there.
  for (const [keys, words] of [[["ctrl+Home", "ctrl+shift+Right"], "First"], [["ctrl+End", "Up", "Home", "ctrl+shift+Left"], "مرحبا"]]) {
    press(...keys);
    const box = await waitFor(async () => {
      const seen = await sourceSelectionBoxes(app);
      return seen.text.trim() === words ? seen : null;
    }, `"${words}" selected`, TimeoutMs);
    for (const name of ["paper", "night"]) {
      await theme(app, name);
      await sleep(300);
      const covered = share(await shot(app, `typingdrawn-source-${name}-${words}`), box, await selectionColour(app));
      assert(covered > 0.35, `${name}: the selection's ground under "${words}" on the caret's line (${Math.round(covered * 100)} % of its box)`);
    }
    await theme(app, "paper");
  }
});

/** The boxes the writing view's selection text is drawn in, and the boxes of the rest of its paragraph's words. */
const writingSelection = (app) =>
  app.evaluate(`const selection = getSelection();
    if (selection.rangeCount === 0) return null;
    const range = selection.getRangeAt(0);
    const inside = (r) => ({ left: r.left + 1, right: r.right - 1, top: r.top + 4, bottom: r.bottom - 4 });
    const boxes = [...range.getClientRects()].filter((r) => r.width > 4).map(inside);
    const p = range.startContainer.parentElement.closest("p");
    const rest = document.createRange();
    rest.setStart(p.firstChild, 0);
    rest.setEnd(range.startContainer, range.startOffset);
    return { text: String(selection), boxes, before: [...rest.getClientRects()].filter((r) => r.width > 4).map(inside) };`);

test("a selection in a right-to-left paragraph of the writing view is drawn over the words selected, and only there", async (context) => {
  const { environment, paths } = homeWith({ "arabic.md": "# ملاحظات\n\nسلسلة طويلة من الكلمات في فقرة عربية.\n" });
  const app = await start(context, environment, [paths["arabic.md"]]);
  await caretInWriting(app);
  press("ctrl+shift+Left", "ctrl+shift+Left");
  const seen = await waitFor(async () => {
    const s = await writingSelection(app);
    return s && s.text.trim() === "فقرة عربية." ? s : null;
  }, "the last two words selected", TimeoutMs);
  await sleep(300);
  const file = await shot(app, "typingdrawn-writing-rtl");
  const colour = await selectionColour(app);
  for (const box of seen.boxes) {
    const covered = share(file, box, colour);
    assert(covered > 0.3, `the band under the selected words (${Math.round(covered * 100)} % of ${JSON.stringify(box)})`);
  }
  for (const box of seen.before) {
    const covered = share(file, box, colour);
    assert(covered < 0.02, `no band under the words not selected (${Math.round(covered * 100)} % of ${JSON.stringify(box)})`);
  }
});

/** The ink of a box (pixels darker than mid-grey), as a set of their offsets. */
function ink(file, box) {
  const { width, data } = grayPixels(file, box);
  const out = new Set();
  data.forEach((level, i) => {
    if (level < 110) out.add(`${i % width},${Math.floor(i / width)}`);
  });
  return out;
}

test("a selection that starts inside an Arabic word leaves the word's letters joined", async (context) => {
  const { environment, paths } = homeWith({ "arabic.md": "سلسلة طويلة من الكلمات.\n" });
  const app = await start(context, environment, [paths["arabic.md"]]);
  await caretInWriting(app, { atEnd: false });
  // The caret two letters into the paragraph's first word: in a right-to-left line Left goes on.
  press("ctrl+Home", "Left", "Left");
  const word = await app.evaluate(`const p = document.querySelector(".writing-container .ProseMirror > p"); const r = document.createRange();
    r.setStart(p.firstChild, 0); r.setEnd(p.firstChild, 5); const b = r.getBoundingClientRect();
    return { left: b.left - 2, top: b.top, width: b.width + 4, height: b.height };`);
  await sleep(PauseMs);
  const plain = ink(await shot(app, "typingdrawn-word-plain"), word);
  press("shift+ctrl+Right");
  await waitFor(async () => (await app.evaluate(`return String(getSelection()).trim();`)) === "سلة", "the word's end selected from inside it", TimeoutMs);
  await sleep(PauseMs);
  const selected = ink(await shot(app, "typingdrawn-word-selected"), word);
  const moved = [...plain].filter((p) => !selected.has(p)).length + [...selected].filter((p) => !plain.has(p)).length;
  assert(plain.size > 40, `the word drawn (${plain.size} ink pixels)`);
  assert(moved < plain.size * 0.1, `the word's letters drawn as before the selection (${moved} of ${plain.size} ink pixels moved)`);
});

test("in an Arabic document an inline formula runs left to right and a table runs right to left, its unaligned cells from the right", async (context) => {
  const text = "# عنوان المستند\n\nفقرة فيها معادلة $h(t) = A\\cos(\\omega t)$ في وسطها.\n\n| الاسم | العمر |\n| --- | --- |\n| أحمد | ٣٠ |\n\n| name | age |\n| --- | --- |\n| Ahmad | 30 |\n";
  const { environment, paths } = homeWith({ "arabic.md": text });
  const app = await start(context, environment, [paths["arabic.md"]]);
  await caretInWriting(app);
  const seen = await waitFor(
    () => app.evaluate(`const glyphs = [...document.querySelectorAll(".writing-container .math-inline .katex-html .mord.mathnormal")];
      const left = (text) => glyphs.find((g) => g.textContent === text)?.getBoundingClientRect().left ?? null;
      const tables = [...document.querySelectorAll(".writing-container table")].map((t) => {
        const [first, second] = [...t.querySelectorAll("tr:first-child > th")];
        const cell = t.querySelector("tr:last-child > td");
        const range = document.createRange(); range.selectNodeContents(cell.querySelector("p"));
        const words = range.getBoundingClientRect(), box = cell.getBoundingClientRect();
        return { firstRight: first.getBoundingClientRect().right, secondRight: second.getBoundingClientRect().right, fromRight: Math.round(box.right - words.right), fromLeft: Math.round(words.left - box.left) };
      });
      return glyphs.length > 0 && tables.length === 2 ? { h: left("h"), A: left("A"), tables } : null;`),
    "the formula and the tables drawn",
    TimeoutMs,
    { ignoreErrors: true },
  );
  await shot(app, "typingdrawn-arabic-formula-table");
  assert(seen.h < seen.A, `h(t) drawn before A cos(ωt), left to right (h at ${seen.h}, A at ${seen.A})`);
  const [arabic, english] = seen.tables;
  assert(arabic.firstRight > arabic.secondRight, `the Arabic table's first column at the right (${JSON.stringify(arabic)})`);
  assert(arabic.fromRight < arabic.fromLeft, `its unaligned cell's words start at the right (${JSON.stringify(arabic)})`);
  assert(english.firstRight < english.secondRight, `the English table's first column at the left (${JSON.stringify(english)})`);
});

/** The places in an element's text where a line breaks between two Hangul syllables, as "syllable|syllable". */
const breaksInWords = (app, selector) =>
  app.evaluate(`const element = document.querySelector(arguments[0]);
    if (!element) return null;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    const out = [];
    let lines = 1, top = null, previous = "";
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i); range.setEnd(node, i + 1);
        // A character just after a wrap may also report a box of no width at the end of the line before.
        const rect = [...range.getClientRects()].filter((r) => r.width > 0).pop();
        if (!rect) { previous = node.data[i]; continue; }
        if (top !== null && rect.top > top + rect.height / 2) {
          lines++;
          if (/[\\uAC00-\\uD7A3]/.test(previous) && /[\\uAC00-\\uD7A3]/.test(node.data[i])) out.push(previous + "|" + node.data[i]);
        }
        top = rect.top;
        previous = node.data[i];
      }
    }
    return { lines, inside: out };`, [selector]);

const Korean = "새만금 방조제가 세계에서 가장 긴 방조제로 기네스북에 올랐다. 이 년은 아주 특별한 해였다. ".repeat(6).trim();

test("Korean lines break at spaces in the writing view and in the Copy for… summary", async (context) => {
  const { environment, paths } = homeWith({ "korean.md": `# 한국어 문서\n\n${Korean}\n` });
  const app = await start(context, environment, [paths["korean.md"]]);
  await caretInWriting(app);
  const writing = await waitFor(() => breaksInWords(app, ".writing-container .ProseMirror > p"), "the Korean paragraph", TimeoutMs);
  await shot(app, "typingdrawn-korean-writing");
  assert(writing.lines >= 3, `the paragraph wraps (${writing.lines} lines)`);
  assertEqual(writing.inside, [], "no line of the writing view breaks inside a word");
  press("ctrl+shift+e");
  await waitFor(() => app.evaluate(`return !!document.querySelector(".publish-dialog");`), "the Copy for… dialog", TimeoutMs);
  const wechat = await app.evaluate(`const b = document.querySelector('.publish-destinations [data-preset="wechat"]'); b?.click(); return !!b;`);
  assert(wechat, "the WeChat destination offered");
  const summary = await waitFor(() => breaksInWords(app, ".publish-digest"), "the summary", TimeoutMs, { ignoreErrors: true });
  await shot(app, "typingdrawn-korean-summary");
  assert(summary.lines >= 2, `the summary wraps (${summary.lines} lines)`);
  assertEqual(summary.inside, [], "no line of the summary breaks inside a word");
});

test("a find match on a diagram's last source line paints its band on that line, not down over the diagram", async (context) => {
  const text = "# Diagram\n\nSome words before.\n\n```mermaid\ngraph TD\n  Alpha --> Beta\n  Beta --> Gamma\n```\n\nAlpha and Beta after it.\n";
  const { environment, paths } = homeWith({ "diagram.md": text });
  const app = await start(context, environment, [paths["diagram.md"]]);
  await caretInWriting(app, { atEnd: false });
  await waitFor(() => app.evaluate(`return !!document.querySelector(".rendered-block[data-kind=mermaid] svg");`), "the diagram drawn", TimeoutMs);
  press("ctrl+f");
  await waitFor(() => app.evaluate(`return document.activeElement === document.querySelector(".find-field input");`), "the find field", TimeoutMs);
  typeText("Beta");
  press("Return");
  await waitFor(() => app.evaluate(`return document.querySelector(".find-position")?.textContent === "1 / 3";`), "the first match", TimeoutMs);
  press("Return");
  await waitFor(() => app.evaluate(`return document.querySelector(".find-position")?.textContent === "2 / 3";`), "the match on the diagram's last line", TimeoutMs);
  const seen = await waitFor(
    () => app.evaluate(`const pre = document.querySelector(".rendered-block[data-kind=mermaid] > pre");
      const bands = [...document.querySelectorAll(".selection-layer > .selection-band, .selection-layer > .selection-ground")].map((b) => b.getBoundingClientRect());
      return pre && bands.length > 0 ? { source: pre.getBoundingClientRect().bottom, lowest: Math.max(...bands.map((b) => b.bottom)), picture: document.querySelector(".rendered-block[data-kind=mermaid] .rendered-output").getBoundingClientRect().top } : null;`),
    "the band drawn",
    TimeoutMs,
  );
  await shot(app, "typingdrawn-diagram-match");
  assert(seen.lowest <= seen.source + 1, `the band and ground end with the source (${seen.lowest} at most ${seen.source}, the picture from ${seen.picture})`);
});
