import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AllSelection, TextSelection } from "@milkdown/kit/prose/state";
import { closeHistory, redo, undo } from "@milkdown/kit/prose/history";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select, typeText } from "./testWriting";
import type { WritingController } from "./controller";
import { aiSpans, markAi } from "./authorship/marks";
import { moveBlock } from "./blocks/moveBlock";
import { yofication } from "./characters/yofication";
import { NATIVE_SELECTION } from "./selection/paint";
import { spacing, wanted } from "./typography/spacing";
import { blockLanguage } from "./typography/blockLanguage";
import { typographyKey } from "./typography/family";
import { focusKey } from "./navigation/focus";
import { setMarkdownKeysPassThrough } from "../markdownKeys";

afterEach(closeWriting);

async function open(text: string, language: string, look: { hyphenate?: boolean; thai?: boolean; inverted?: boolean } = {}): Promise<WritingController> {
  const fake = new FakeEngine();
  engine.current = fake;
  const controller = await openWriting(fake, text);
  (controller.session.info as { language?: string }).language = language;
  controller.setHyphenate(look.hyphenate ?? false);
  controller.setThaiSegmentation(look.thai ?? false);
  controller.setInvertedMarks(look.inverted ?? false);
  controller.relabel();
  return controller;
}

/** What the view draws for a class: each element's drawn form (or reading) and the text under it. */
function drawn(controller: WritingController, className: string): string[] {
  return [...controller.view.dom.querySelectorAll(`.${className}`)].map((e) => {
    const form = e.getAttribute("data-show") ?? e.getAttribute("data-ruby");
    return form === null ? e.textContent! : `${e.textContent}>${form}`;
  });
}

const NNBSP = "\u202f";

// The caret rests in the first paragraph, so the second is drawn whole.
const DECORATED: [string, string, string, object, string, string[]][] = [
  ["English quotes, dash and ellipsis", "en", 'Intro.\n\nHe said "hi" -- and left... It\'s.\n', {}, "pm-typographic", ['">“', '">”', "-->–", "...>…", "'>’"]],
  ["German low opening quote", "de", 'Intro.\n\nEr sagte "Hallo" und ging.\n', {}, "pm-typographic", ['">„', '">“']],
  ["French guillemets and spaces", "fr", 'Intro.\n\nIl a dit "bonjour" !\n', {}, "pm-typographic", [`">«${NNBSP}`, `">${NNBSP}»`, ` !>${NNBSP}!`]],
  ["French superscripts", "fr", "Intro.\n\nLe 1er et le 2e, Mme Dupont.\n", {}, "pm-sup", ["er", "e", "me"]],
  ["Russian guillemets", "ru", 'Intro.\n\nОн сказал "привет" -- и ушёл.\n', {}, "pm-typographic", ['">«', '">»', "-->–", " >\u00a0"]],
  ["Spanish inverted marks off", "es", "Intro.\n\nDijo: Qué tal?\n", {}, "pm-typographic", []],
  ["ruby with a bar and mono ruby", "ja", "Intro.\n\n｜親文字《おや》と{親文字|おや|も|じ}\n", {}, "pm-ruby", ["親文字>おや", "親>おや", "文>も", "字>じ"]],
  ["ruby markup is hidden", "ja", "Intro.\n\n｜親文字《おや》\n", {}, "pm-ruby-markup", ["｜", "《おや》"]],
  ["Japanese autospace between kana and Latin", "ja", "Intro.\n\n日本語とEnglishの間\n", {}, "pm-autospace", ["と", "h"]],
  ["Thai breaks on", "th", "Intro.\n\nสวัสดีครับ ภาษาไทยง่าย\n", { thai: true }, "pm-wbr", ["ครับ", "ไทย", "ง่าย"]],
  ["Thai breaks off", "th", "Intro.\n\nสวัสดีครับ ภาษาไทยง่าย\n", {}, "pm-wbr", []],
  ["hyphenation off", "de", "Intro.\n\nDie Donaudampfschifffahrtsgesellschaft ist groß.\n", {}, "pm-shy", []],
  ["no soft hyphens in a heading", "de", "Intro.\n\n# Donaudampfschifffahrtsgesellschaft und Unternehmungen\n", { hyphenate: true }, "pm-shy", []],
];

describe("typography decorations", () => {
  it.each(DECORATED)("%s", async (_name, language, text, look, className, expected) => {
    const controller = await open(text, language, look);
    expect(drawn(controller, className)).toEqual(expected);
    // Drawing writes nothing.
    expect(markdown(controller)).toBe(text);
  });

  it("draws none of them in a view built without them, and keeps the other aids", async () => {
    const fake = new FakeEngine();
    engine.current = fake;
    const text = 'Intro.\n\nHe said "hi" -- and left.\n';
    const controller = await openWriting(fake, text, undefined, { typography: false });
    expect(controller.view.dom.querySelectorAll("[class^='pm-']")).toHaveLength(0);
    expect(typographyKey.getState(controller.view.state)).toBeUndefined();
    expect(focusKey.getState(controller.view.state)).toBeDefined();
    expect(markdown(controller)).toBe(text);
  });

  it("shows the quote beside the caret as typed", async () => {
    const controller = await open('Intro.\n\nHe said "hi" there.\n', "en");
    select(controller, after(controller, 'said "'));
    expect(drawn(controller, "pm-typographic")).toEqual(['">”']);
  });

  it("hyphenates long words in a paragraph when asked", async () => {
    const controller = await open("Intro.\n\nDie Donaudampfschifffahrtsgesellschaft ist eine Gesellschaft mit vielen Unternehmungen.\n", "de", { hyphenate: true });
    // The pattern sets load once, then the view draws again.
    await vi.waitFor(() => expect(drawn(controller, "pm-shy").length).toBeGreaterThan(3), { timeout: 30_000 });
    // Never inside a capital's word but at its syllables, and never in the last word of the line.
    expect(drawn(controller, "pm-shy").every((char) => char.length === 1)).toBe(true);
  });

  it.each([
    ["autospace only where the engine lacks it", "zh-Hans", { autospace: false, trim: true }, "中文English", 0],
    ["autospace drawn where the engine lacks it", "zh-Hans", { autospace: true, trim: true }, "中文English", 1],
    ["autospace always drawn in Japanese", "ja", { autospace: false, trim: false }, "日本語English", 1],
  ])("%s", (_name, language, lacks, text, count) => {
    expect(spacing(text, wanted(language, lacks)).filter((s) => s.class === "pm-autospace")).toHaveLength(count);
  });

  it("squeezes the second of two closing marks", () => {
    const squeezed = spacing("言った。」", wanted("ja", { autospace: true, trim: true })).filter((s) => s.class === "pm-squeeze");
    expect(squeezed.map((s) => s.from)).toEqual([4]);
  });

  it.each([
    ["kana in a Chinese document", "zh-Hans", "これはひらがなです", "ja"],
    ["one stray kana among 200 Han", "zh-Hans", `${"漢".repeat(200)}の`, null],
  ])("marks the block language for %s", (_name, language, text, expected) => {
    expect(blockLanguage(text, language, "zh-Hans")).toBe(expected);
  });

  it("marks a kana paragraph of a Chinese document as Japanese", async () => {
    const controller = await open("中文段落。\n\nかなかな\n", "zh-Hans");
    expect([...controller.view.dom.children].map((e) => e.getAttribute("lang"))).toEqual([null, "ja"]);
  });

  it("writes the same bytes after every family drew", async () => {
    const text = '# Title\n\nHe said "hi" -- ｜親文字《おや》 日本語とEnglish 1er ภาษาไทย Donaudampfschifffahrtsgesellschaft...\n\n> Quote "x".\n';
    const folder = mkdtempSync(join(tmpdir(), "kavelu-aids-"));
    for (const language of ["en", "fr", "de", "ja", "th", "ru"]) {
      const controller = await open(text, language, { hyphenate: true, thai: true, inverted: true });
      typeText(controller, "");
      writeFileSync(join(folder, "before.md"), text);
      writeFileSync(join(folder, `${language}.md`), markdown(controller));
      // cmp exits non-zero, and so throws, on the first differing byte.
      execFileSync("cmp", [join(folder, "before.md"), join(folder, `${language}.md`)]);
    }
  });
});

const AI = "One two three. Four five six. Seven eight nine.";

/** A view whose second paragraph the assistant wrote, as one step of the history. */
async function aiDocument(): Promise<WritingController> {
  const controller = await open("Intro.\n\nX\n\nOutro.\n", "en");
  const view = controller.view;
  const start = after(controller, "X") - 1;
  const tr = view.state.tr.insertText(AI, start, start + 1);
  view.dispatch(closeHistory(markAi(tr, start, start + AI.length)));
  return controller;
}

function marked(controller: WritingController): string[] {
  const doc = controller.view.state.doc;
  return aiSpans(controller.view.state).map((span) => doc.textBetween(span.from, span.to));
}

type Edit = (controller: WritingController) => void;
const step = (controller: WritingController, tr: ReturnType<WritingController["view"]["state"]["tr"]["insertText"]>) => controller.view.dispatch(closeHistory(tr));

const EDITS: [string, Edit, string[]][] = [
  ["nothing", () => {}, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["a word edited fades its sentence", (c) => step(c, c.view.state.tr.insertText("x", after(c, "Four"))), ["One two three. ", "Seven eight nine."]],
  ["text typed after stays unmarked", (c) => {
    select(c, after(c, "nine."));
    typeText(c, " Mine.");
  }, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["made a heading, the marks follow", (c) => {
    const pos = after(c, "One") - 3;
    const $pos = c.view.state.doc.resolve(pos);
    step(c, c.view.state.tr.setBlockType($pos.before(), $pos.after(), c.view.state.schema.nodes.heading!, { level: 2 }));
  }, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["bold keeps the text", (c) => {
    const from = after(c, "Four") - 4;
    step(c, c.view.state.tr.addMark(from, from + 4, c.view.state.schema.marks.strong!.create()));
  }, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["moved below the last paragraph", (c) => {
    select(c, after(c, "One"));
    moveBlock(1)(c.view.state, (tr) => step(c, tr));
    expect(c.view.state.doc.child(2).textContent).toBe(AI);
  }, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["Enter mid-sentence", (c) => {
    select(c, after(c, "Four "));
    press(c, "Enter");
  }, ["One two three. ", "Four", "five six. ", "Seven eight nine."]],
  ["undo brings the faded mark back", (c) => {
    step(c, c.view.state.tr.insertText("x", after(c, "Four")));
    undo(c.view.state, c.view.dispatch);
  }, ["One two three. ", "Four five six. ", "Seven eight nine."]],
  ["redo fades it again", (c) => {
    step(c, c.view.state.tr.insertText("x", after(c, "Four")));
    undo(c.view.state, c.view.dispatch);
    redo(c.view.state, c.view.dispatch);
  }, ["One two three. ", "Seven eight nine."]],
];

describe("authorship marks", () => {
  it.each(EDITS)("%s", async (_name, edit, expected) => {
    const controller = await aiDocument();
    edit(controller);
    // Handed to the session and taken back through the Markdown.
    markdown(controller);
    expect(marked(controller)).toEqual(expected);
  });

  it("round-trips Markdown offsets through save and reopen", async () => {
    const controller = await aiDocument();
    const text = markdown(controller);
    const spans = controller.session.aiSpans;
    expect(spans.map((span) => text.slice(span.from, span.to))).toEqual(["One two three. ", "Four five six. ", "Seven eight nine."]);
    const fake = new FakeEngine();
    engine.current = fake;
    const again = await openWriting(fake, text);
    again.session.setAuthorship(spans);
    again.session.generation++;
    // The session tells its views the text moved, as after a read from the engine.
    (again.session as unknown as { tell(kind: string): void }).tell("source");
    // A guard against a hang on a busy machine, not a measure of speed.
    await vi.waitFor(() => expect(marked(again)).toEqual(["One two three. ", "Four five six. ", "Seven eight nine."]), { timeout: 30_000 });
  });

  it("drops a span whose escaped text cannot be placed for certain", async () => {
    // The text `A \* b` is written `A \\\* b`: which of the three backslashes is the text's own is not certain.
    const controller = await open("Intro.\n\nA \\\\\\* b\n", "en");
    const view = controller.view;
    const slash = after(controller, "A ");
    expect(view.state.doc.textBetween(slash, slash + 2)).toBe("\\*");
    view.dispatch(markAi(view.state.tr, slash, slash + 1));
    markdown(controller);
    expect(marked(controller)).toEqual([]);
    view.dispatch(markAi(view.state.tr, slash, slash + 4));
    markdown(controller);
    expect(marked(controller)).toEqual(["* b"]);
  });
});

describe("yofication", () => {
  const RU = "Текст.\n\nЕщё раз, **ещё** и `ещё` там.\n";

  it("restores ё, then a second run removes it, as one undo step", async () => {
    const controller = await open(RU.replaceAll("ё", "е"), "ru");
    const view = controller.view;
    view.dispatch(closeHistory(yofication(view.state)!));
    expect(markdown(controller)).toBe("Текст.\n\nЕщё раз, **ещё** и `еще` там.\n");
    undo(view.state, view.dispatch);
    expect(markdown(controller)).toBe(RU.replaceAll("ё", "е"));
    redo(view.state, view.dispatch);
    view.dispatch(yofication(view.state)!);
    expect(markdown(controller)).toBe(RU.replaceAll("ё", "е"));
  });
});

describe("selection painting", () => {
  it("leaves a very long selection to the page's own highlight", async () => {
    const controller = await open("Word word word word word.\n\n".repeat(1200), "en");
    const view = controller.view;
    expect(view.state.doc.content.size).toBeGreaterThan(30_000);
    view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    expect(view.dom.classList.contains(NATIVE_SELECTION)).toBe(true);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, 5)));
    expect(view.dom.classList.contains(NATIVE_SELECTION)).toBe(false);
  });
});

describe("Markdown keys", () => {
  // A key of a Cyrillic or Thai layout as the view receives it: what it types and where it sits.
  const key = (controller: WritingController, typed: string, code: string, init: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key: typed, code, bubbles: true, cancelable: true, ...init });
    controller.view.dom.dispatchEvent(event);
    return event.defaultPrevented;
  };
  afterEach(() => setMarkdownKeysPassThrough(false));

  it("types the mark where Markdown opens a line, and the input rules still act on it", async () => {
    setMarkdownKeysPassThrough(true);
    const controller = await open("Первый абзац.\n\nВторой\n", "ru");
    select(controller, 1);
    expect(key(controller, "№", "Digit3", { shiftKey: true })).toBe(true);
    typeText(controller, " ");
    expect(controller.view.state.doc.firstChild!.type.name).toBe("heading");
    select(controller, after(controller, "Второй"));
    expect(key(controller, "ё", "Backquote")).toBe(false);
    expect(markdown(controller)).toBe("# Первый абзац.\n\nВторой\n");
  });

  it.each<[string, (c: WritingController) => boolean, boolean?]>([
    ["with the setting off", (c) => key(c, "ё", "Backquote"), false],
    ["with Ctrl held", (c) => key(c, "х", "BracketLeft", { ctrlKey: true })],
    ["with Alt held", (c) => key(c, "ю", "Period", { altKey: true, shiftKey: true })],
    ["on a Thai layout's backquote key, which types no Thai letter", (c) => key(c, "_", "Backquote")],
    ["over a selection", (c) => {
      select(c, 1, 3);
      return key(c, "х", "BracketLeft");
    }],
    ["inside code", (c) => {
      select(c, after(c, "code"));
      return key(c, "ъ", "BracketRight");
    }],
  ])("leaves the key to the layout %s", async (_, act, on = true) => {
    setMarkdownKeysPassThrough(on);
    const text = "Абзац\n\n```\ncode\n```\n";
    const controller = await open(text, "ru");
    select(controller, 1);
    expect(act(controller)).toBe(false);
    expect(markdown(controller)).toBe(text);
  });
});
