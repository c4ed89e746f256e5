import { afterEach, describe, expect, it, vi } from "vitest";
import { aiSpans } from "../authorship/marks";
import { Slice } from "@milkdown/kit/prose/model";
import { undo } from "@milkdown/kit/prose/history";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select, typeText } from "../testWriting";
import type { WritingController } from "../controller";
import { KAVELU_MARKER } from "../copy/html";
import { sliceClipboard } from "../copy/flavours";
import { assistantOrigin, keepOrdinals, looksLikeAnswer } from "../../../document/cleanPaste";
import { ANSWER_NOTICE } from "./answerNotice";
import { cleanPaste, cleanRule, type CleanRuleId } from "../../../document/cleanPaste";
import { fromKavelu, pastedLines, trailingBreaks } from "./lines";
import { insertPlainText, PLAIN_BATCH } from "./plain";
import { clipboardPlainText, embeddedImages, sanitizeClipboard } from "./sanitize";

afterEach(() => {
  closeWriting();
  vi.useRealTimers();
});

const PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

function engineWithAssets() {
  const fake = new FakeEngine();
  const imported: string[] = [];
  fake.extra.assetImport = (req) => {
    imported.push(String((req.input as { base64?: string }).base64 ?? "").slice(0, 12));
    return { src: `assets/p${imported.length}.png`, name: `p${imported.length}` };
  };
  engine.current = fake;
  return { fake, imported };
}

async function open(text: string): Promise<WritingController> {
  return openWriting(engineWithAssets().fake, text);
}

/** A paste event carrying these flavours, handed to the view as the browser would. */
function paste(controller: WritingController, flavours: { text?: string; html?: string }): boolean {
  let taken = false;
  const event = {
    clipboardData: { files: [], items: [], types: Object.keys(flavours), getData: (type: string) => (type === "text/plain" ? flavours.text ?? "" : type === "text/html" ? flavours.html ?? "" : "") },
    preventDefault: () => (taken = true),
  } as unknown as ClipboardEvent;
  const view = controller.view;
  const handled = view.someProp("handlePaste", (f) => f(view, event, Slice.empty)) ?? false;
  return handled || taken;
}

/** Lets every pending frame and promise run. */
const settle = () => new Promise<void>((done) => setTimeout(done, 40));

describe("what the clipboard's text and HTML are taken for", () => {
  it.each([
    [`${KAVELU_MARKER}<p>a</p>`, true],
    [`<html><body><!--StartFragment-->${KAVELU_MARKER}<p>a</p><!--EndFragment--></body></html>`, true],
    [`<meta charset="utf-8"> \n<html lang="en"><head></head><BODY class="x">${KAVELU_MARKER}`, true],
    [`<p>${KAVELU_MARKER}</p>`, false],
    [`text ${KAVELU_MARKER}`, false],
    ["<p>a</p>", false],
  ])("%j is the program's own copy: %s", (html, own) => {
    expect(fromKavelu(html)).toBe(own);
  });

  it.each([
    ["a\r\nb\rc\u2028d\u2029e\u0085f\u000bg\u000ch", "a\nb\nc\nd\ne\nf\ng\nh"],
    ["plain", "plain"],
  ])("line ends of %j", (text, lines) => {
    expect(pastedLines(text)).toBe(lines);
  });

  it.each([
    ["text", 0],
    ["text\n", 1],
    ["text\n \t\n", 2],
    ["a\n\nb", 0],
    ["\n\n\n", 3],
  ])("%j ends with %i line feeds", (text, count) => {
    expect(trailingBreaks(text)).toBe(count);
  });
});

describe("pasted HTML cut down", () => {
  const hostile = [
    '<p>Hi<script>alert(1)</script></p>',
    '<p onclick="alert(1)" style="color:red">Hi</p>',
    '<iframe src="https://example.com"></iframe><p>Hi</p>',
    '<object data="x.swf"></object><embed src="x"><p>Hi</p>',
    '<style>p{color:red}</style><p>Hi</p>',
    '<p><a href="javascript:alert(1)">Hi</a></p>',
    '<p><a href=" JaVaScRiPt:alert(1)">Hi</a></p>',
    '<p><a href="vbscript:msgbox(1)">Hi</a></p>',
    '<p><a href="data:text/html,<script>alert(1)</script>">Hi</a></p>',
    '<p><img src="x" onerror="alert(1)" alt="">Hi</p>',
    '<svg onload="alert(1)"><text>Hi</text></svg>',
    '<template><p>no</p></template><p>Hi</p>',
    '<noscript><p>no</p></noscript><p>Hi</p>',
    '<form action="https://evil"><input value="x"><p>Hi</p></form>',
  ];
  it.each(hostile)("%j keeps only its words", (html) => {
    const root = sanitizeClipboard(html);
    const holder = document.createElement("div");
    holder.append(root);
    const out = holder.innerHTML;
    expect(out).not.toMatch(/script|iframe|object|embed|style|onclick|onerror|javascript|vbscript|data:|form|input|template/i);
    expect(holder.textContent).toBe("Hi");
  });

  it("makes a browser's kept spaces ordinary spaces, and leaves the writer's no-break spaces", () => {
    const holder = document.createElement("div");
    holder.append(sanitizeClipboard('<p>Safe<span class="Apple-converted-space">\u00a0\u00a0</span><b>words</b> 10\u00a0km</p>'));
    expect(holder.textContent).toBe("Safe  words 10\u00a0km");
  });

  it("squares a table of ragged rows, the first row the header", () => {
    const holder = document.createElement("div");
    holder.append(sanitizeClipboard("<table><tr><td>a</td></tr><tr><td>b</td><td align=right>c</td><td>d</td></tr></table>"));
    expect(holder.innerHTML).toBe('<table><tr><th>a</th><th></th><th></th></tr><tr><td>b</td><td data-alignment="right">c</td><td>d</td></tr></table>');
  });

  it("lists embedded pictures once, white space taken out; SVG and other data are no pictures", () => {
    const spaced = PNG.replace("iVBOR", "iV\nBOR");
    expect(embeddedImages(`<img src="${PNG}"><img src="${spaced}"><img src="data:image/svg+xml;base64,PHN2Zz4="><img src="https://e.com/a.png">`)).toEqual([PNG]);
  });

  it("writes plain text with lines, Tab-separated cells and picture descriptions", () => {
    expect(clipboardPlainText('<h1>T</h1><p>a<br>b <img alt="pic" src="x.png"></p><table><tr><td>1</td><td>2</td></tr></table>')).toBe("T\na\nb pic\n1\t2");
  });
});

describe("a paste into the writing view", () => {
  it.each([
    ["hostile HTML keeps only its text", { html: '<p>Hi <b onclick="x()">there</b><script>alert(1)</script> <a href="javascript:alert(1)">link</a></p>', text: "Hi there link" }, "aHi **there** linkb\n", "ab\n"],
    ["a heading, a list and a link", { html: '<h2>Title</h2><ul><li>one</li><li><a href="https://e.com">two</a></li></ul>', text: "" }, "## Title\n\n- one\n- [two](https://e.com)\n"],
    ["a ragged HTML table", { html: "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", text: "" }, "| a  | b  |\n| :- | :- |\n| c  |    |\n"],
    ["spreadsheet rows become a table", { text: "a\tb\nc\td\n" }, "| a  | b  |\n| :- | :- |\n| c  | d  |\n"],
    ["a Markdown listing stays a listing", { text: "```\nx\ty\n```" }, "```\nx\ty\n```\n"],
    ["Markdown text", { text: "Some *words*\n\n- item" }, "Some *words*\n\n- item\n"],
    ["one trailing line feed ends the pasted paragraph: the text after the caret begins one of its own", { text: "first line\n" }, "afirst line\n\nb\n", "ab\n"],
    ["two trailing line feeds make the text after the caret a paragraph", { text: "first line\n\n" }, "afirst line\n\nb\n", "ab\n"],
  ])("%s", async (_, flavours, expected, doc = "\n") => {
    const controller = await open(doc);
    if (doc !== "\n") select(controller, after(controller, "a"));
    expect(paste(controller, flavours)).toBe(true);
    await settle();
    expect(markdown(controller)).toBe(expected);
  });

  it("types the words after a paste that ends in a line break into a paragraph of their own, bold or not, spelling none of them as a reference", async () => {
    for (const bold of [false, true]) {
      const controller = await open("A first line.\n");
      select(controller, after(controller, "line."));
      press(controller, "Enter");
      paste(controller, { text: "w0138.\n\n> w0139 w0140\n\nw0141 w0142\n" });
      if (bold) press(controller, "b", { mod: true });
      typeText(controller, " w0143 w0144.");
      const words = bold ? "**w0143 w0144.**" : "w0143 w0144.";
      expect(markdown(controller)).toBe(`A first line.\n\nw0138.\n\n> w0139 w0140\n\nw0141 w0142\n\n${words}\n`);
      closeWriting();
    }
  });

  it("saves a pasted PNG as a file beside the document; one over the limit and an SVG become their descriptions", async () => {
    const { fake, imported } = engineWithAssets();
    const controller = await openWriting(fake, "\n");
    const big = `data:image/png;base64,${"A".repeat(12 * 1024 * 1024)}`;
    paste(controller, { html: `<p><img src="${PNG}" alt="dot"> <img src="${big}" alt="huge"> <img src="data:image/svg+xml;base64,PHN2Zz4=" alt="vector"></p>` });
    await vi.waitFor(() => expect(markdown(controller)).toBe("![dot](assets/p1.png) huge vector\n"));
    expect(imported).toEqual([PNG.slice(22, 34)]);
  });

  it("takes the program's own copy as the Markdown it was made from, byte for byte", async () => {
    const source = await open("A _first_ paragraph.\n\nA __second__ one with `code`.\n\nEnd.\n");
    const doc = source.view.state.doc;
    const { text, html } = sliceClipboard(source, doc.slice(0, after(source, "code") + 2));
    const target = await open("Before.\n\nAfter.\n");
    select(target, after(target, "Before."));
    press(target, "Enter");
    paste(target, { text, html: `<html><body><!--StartFragment-->${html}` });
    expect(markdown(target)).toBe("Before.\n\nA _first_ paragraph.\n\nA __second__ one with `code`.\n\nAfter.\n");
  });

  it("keeps a Turkish ordinal at a line's start as text, but not a real numbered list", async () => {
    const controller = await open("\n");
    controller.session.info = { ...controller.session.info, language: "tr" };
    paste(controller, { text: "19. yüzyıl boyunca\nşehir büyüdü." });
    expect(markdown(controller)).toBe("19\\. yüzyıl boyunca\nşehir büyüdü.\n");
    expect(keepOrdinals("1. bir\n2. iki", "tr")).toBe("1. bir\n2. iki");
    expect(keepOrdinals("19. yüzyıl", "en")).toBe("19. yüzyıl");
  });

  it("takes everything as text in a code block, and as one line in a table cell", async () => {
    const controller = await open("```\nx\n```\n\n| a | b |\n| - | - |\n| c | d |\n");
    select(controller, after(controller, "x"));
    paste(controller, { html: "<h1>Big</h1>", text: "# Big\nline" });
    select(controller, after(controller, "c"));
    paste(controller, { text: "one\ntwo" });
    expect(markdown(controller)).toBe("```\nx# Big\nline\n```\n\n| a           | b |\n| ----------- | - |\n| cone<br>two | d |\n");
  });
});

describe("a long plain paste", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i + 1}`);

  it("goes in 2,000 lines at a time, the last line joined to the text after the caret, one undo taking it all back", async () => {
    const controller = await open("Start end\n");
    const view = controller.view;
    select(controller, after(controller, "Start "));
    const batches: number[] = [];
    const stop = controller.follow((tr) => {
      if (tr.docChanged) batches.push(tr.doc.childCount);
    });
    await insertPlainText(view, lines(5001).join("\n"), (listener) => controller.follow(listener));
    stop();
    expect(batches).toEqual([PLAIN_BATCH, 2 * PLAIN_BATCH, 5001]);
    const text = markdown(controller);
    expect(text.startsWith("Start line 1\n\nline 2\n\n")).toBe(true);
    expect(text.endsWith("line 5000\n\nline 5001end\n")).toBe(true);
    undo(view.state, view.dispatch);
    expect(markdown(controller)).toBe("Start end\n");
  });

  it("follows the insertion point when the writer types before it between batches", async () => {
    const controller = await open("Head\n\nStart end\n");
    select(controller, after(controller, "Start "));
    const done = insertPlainText(controller.view, lines(4001).join("\n"), (listener) => controller.follow(listener));
    select(controller, after(controller, "Head"));
    typeText(controller, "ing");
    await done;
    const text = markdown(controller);
    expect(text.startsWith("Heading\n\nStart line 1\n\n")).toBe(true);
    expect(text.endsWith("line 4000\n\nline 4001end\n")).toBe(true);
    expect(text.split("\n\n")).toHaveLength(4002);
  });

  it("stops, keeping what went in, when the insertion point is deleted", async () => {
    const controller = await open("Start end\n");
    const view = controller.view;
    select(controller, after(controller, "Start "));
    const done = insertPlainText(view, lines(4001).join("\n"), (listener) => controller.follow(listener));
    const point = after(controller, "line 2000");
    view.dispatch(view.state.tr.delete(point - 2, point + 2));
    await done;
    const text = markdown(controller);
    expect(text.split("\n\n")).toHaveLength(PLAIN_BATCH);
    expect(text.endsWith("line 1999\n\nline 20d\n")).toBe(true);
  });

  it("fails over the view's limit before anything changes", async () => {
    const controller = await open("x\n");
    await expect(insertPlainText(controller.view, "a\n".repeat(6_000_000), (l) => controller.follow(l))).rejects.toMatchObject({ key: "ui.pasteLimit" });
    expect(markdown(controller)).toBe("x\n");
  });
});

describe("an assistant's answer", () => {
  it.each([
    ['<meta name="source" content="https://chatgpt.com/c/1"><p>a</p>', "chatgpt"],
    ["Version:0.9\r\nSourceURL:https://claude.ai/chat/1\r\n<p>a</p>", "claude"],
    ['<div class="model-response-text"><p>a</p></div>', "gemini"],
    ['<div data-message-author-role="assistant"><p>a</p></div>', "chatgpt"],
    ['<meta name="source" content="https://evil.chatgpt.com.example.org/"><p>a</p>', null],
    ['<p><a href="https://claude.ai">Claude</a> is a model</p>', null],
    ["", null],
  ])("%j came from %s", (html, origin) => {
    expect(assistantOrigin(html)).toBe(origin);
  });

  it.each([
    ["## Plan\n\n- **one**\n- two", true],
    ["- a single list\n- of items", false],
    ["just one line", false],
    ["Some text.\n\nHope this helps!", true],
  ])("%j reads like an answer: %s", (text, answer) => {
    expect(looksLikeAnswer(text)).toBe(answer);
  });

  it.each<[CleanRuleId, string, string]>([
    ["signOff", "Answer.\n\nHope this helps!", "Answer."],
    ["separators", "a\n\n---\n\n## Next", "a\n\n## Next"],
    ["bullets", "• one\n• two", "- one\n- two"],
    ["headings", "# Top\n\ntext", "### Top\n\ntext"],
    ["blankLines", "a\n\n\n\nb", "a\n\nb"],
  ])("the %s rule", (id, input, output) => {
    expect(cleanRule(id).apply(input, { above: 2 })).toBe(output);
  });

  it("leaves a fenced listing's lines alone", () => {
    const listing = "```\n• kept\n---\n\n\n\nHope this helps!\n```";
    expect(cleanPaste(listing, { above: 0 })).toBe(listing);
  });

  it("offers the tidy-up for 8 seconds after the paste, then forgets it; the tidy-up is undone in steps", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const controller = await open("\n");
    paste(controller, { text: "## Plan\n\n• **one**\n• two\n\nHope this helps!" });
    const offer = controller.session.aiPaste;
    expect(offer?.tidy).toBeTypeOf("function");
    // The view keeps authorship marks, so the answer can be marked as the assistant's.
    expect(offer?.mark).toBeTypeOf("function");
    offer!.tidy!();
    expect(markdown(controller)).toBe("# Plan\n\n- **one**\n- two\n");
    // The tidy-up is done; the marking is still offered.
    expect(controller.session.aiPaste?.tidy).toBeNull();
    paste(controller, { text: "# Again\n\n- **a**\n- b" });
    expect(controller.session.aiPaste).not.toBeNull();
    expect(aiSpans(controller.view.state)).toHaveLength(0);
    controller.session.aiPaste!.mark!();
    expect(aiSpans(controller.view.state).length).toBeGreaterThan(0);
    paste(controller, { text: "# Once more\n\n- **a**\n- b" });
    vi.advanceTimersByTime(ANSWER_NOTICE - 1);
    expect(controller.session.aiPaste).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(controller.session.aiPaste).toBeNull();
  });
});

describe("a copy from the writing view", () => {
  /** A copy or cut event handed to the view; the flavours it put on the clipboard. */
  function copyEvent(controller: WritingController, kind: "copy" | "cut"): Record<string, string> {
    const put: Record<string, string> = {};
    const event = {
      clipboardData: { clearData: () => {}, setData: (type: string, value: string) => void (put[type] = value) },
      preventDefault: () => {},
    } as unknown as ClipboardEvent;
    const view = controller.view;
    view.someProp("handleDOMEvents", (handlers) => handlers[kind]?.(view, event as never));
    return put;
  }

  it.each([
    ["two paragraphs keep their own emphasis marks", "A _first_ paragraph.\n\nA __second__ one.\n", "A ", "one.", "A _first_ paragraph.\n\nA __second__ one."],
    ["lines of a listing are bare", "```js\nlet a = 1;\nlet b = 2;\n```\n", "let a", "= 2;", "let a = 1;\nlet b = 2;"],
    ["a phrase inside a paragraph keeps its marks", "Some **bold** words.\n", "Some", "bold", "Some **bold**"],
    ["whole blocks between two ends inside blocks are the file's own", "First words.\n\nA _middle_ one.\n\n* star item\n\nLast words.\n", "words.", "Last", "words.\n\nA _middle_ one.\n\n* star item\n\nLast"],
  ])("%s", async (_, text, from, to, copied) => {
    const controller = await open(text);
    select(controller, after(controller, from) - from.length, after(controller, to));
    const put = copyEvent(controller, "copy");
    expect(put["text/plain"]).toBe(copied);
    expect(fromKavelu(put["text/html"] ?? "")).toBe(true);
  });

  it("cuts: the selection goes, and pasted back is the same file", async () => {
    const controller = await open("Keep.\n\nA _moved_ line.\n\nEnd.\n");
    select(controller, after(controller, "Keep.") + 2, after(controller, "line."));
    const put = copyEvent(controller, "cut");
    // The paragraph's text went; the paragraph itself stays for the caret.
    expect(markdown(controller)).toBe("Keep.\n\n<br />\n\nEnd.\n");
    paste(controller, { text: put["text/plain"], html: put["text/html"] });
    expect(markdown(controller)).toBe("Keep.\n\nA _moved_ line.\n\nEnd.\n");
  });
});
