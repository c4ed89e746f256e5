import { EditorState as SourceState } from "@codemirror/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { LocalizedError } from "../../services/errors";
import { DocumentSession } from "../../session/documentSession";
import { editSource } from "../../session/annotations";
import { COMPOSITION_PATIENCE, HEAD_FIRST, HEAD_LEAST, HEAD_LENGTH, WritingController, headLength } from "./controller";
import { redo as historyRedo } from "@milkdown/kit/prose/history";
import { selectionCountOf } from "../../stores/selectionCount";

let fake: FakeEngine;
let controllers: WritingController[] = [];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(() => {
  for (const c of controllers) c.destroy();
  controllers = [];
  vi.useRealTimers();
});

/** A writing view over `text`, opened `writingScroll` pixels down as a reopened chapter is. */
async function writing(text: string, writingScroll = 0, caret?: number) {
  fake.file("/w/a.md", text);
  const info = (await fake.request({ type: "open", path: "/w/a.md" })) as never;
  const session = new DocumentSession(info, "writing");
  session.state = SourceState.create({ doc: text });
  session.location.writingScroll = writingScroll;
  if (caret !== undefined) session.location.writingAnchor = session.location.writingHead = caret;
  const reports: unknown[] = [];
  const controller = await WritingController.create(session, (error) => reports.push(error));
  session.projection = controller;
  controllers.push(controller);
  document.body.append(controller.root);
  return { session, controller, reports };
}

/** The document position just after the first occurrence of `word`. */
function after(controller: WritingController, word: string): number {
  let at = -1;
  controller.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(word)) at = pos + node.text!.indexOf(word) + word.length;
    return at < 0;
  });
  return at;
}

const type = (controller: WritingController, at: number, text: string) =>
  controller.view.dispatch(controller.view.state.tr.insertText(text, at));

const compose = (controller: WritingController, kind: "compositionstart" | "compositionend") =>
  controller.view.dom.dispatchEvent(new CompositionEvent(kind, { bubbles: true, data: "" }));

describe("where the writing view's caret stands", () => {
  it("is put back where the session remembers it, as a page loaded again finds it", async () => {
    const { controller } = await writing("First paragraph.\n\nSecond paragraph.\n", 0, 25);
    await vi.waitFor(() => expect(controller.view.state.selection.head).toBe(25));
    expect(controller.doc.textBetween(19, 25)).toBe("Second");
  });
});

describe("the writing view and its session", () => {
  it("hands a typed word to the session as a change of that word only", async () => {
    const text = "# Title\n\n* one\n* two\n\nSome text here.\n\n---\n";
    const { session, controller } = await writing(text);
    type(controller, after(controller, "Some"), " more");
    expect(session.projectionDirty).toBe(true);
    controller.commit();
    expect(session.text()).toBe("# Title\n\n* one\n* two\n\nSome more text here.\n\n---\n");
    expect(session.projectionDirty).toBe(false);
  });

  it("commits typing that never pauses a second after its first edit, and a pause 300 ms after the last", async () => {
    const { session, controller } = await writing("Text.\n");
    vi.useFakeTimers();
    let typed = 0;
    while (session.projectionDirty || typed === 0) {
      type(controller, after(controller, "Text"), "x");
      typed++;
      await vi.advanceTimersByTimeAsync(100);
      if (typed > 20) break;
    }
    expect(typed).toBe(10);
    expect(session.text()).toBe("Text" + "x".repeat(10) + ".\n");
    type(controller, after(controller, "Text"), "y");
    await vi.advanceTimersByTimeAsync(290);
    expect(session.projectionDirty).toBe(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(session.projectionDirty).toBe(false);
  });

  it("commits a composition still open after the patience, so the composed text reaches the session", async () => {
    const { session, controller } = await writing("Hello world.\n");
    vi.useFakeTimers();
    compose(controller, "compositionstart");
    type(controller, after(controller, "Hello"), " 世界");
    (controller.view as unknown as { input: { composing: boolean } }).input.composing = true;
    expect(controller.isComposing()).toBe(true);
    const flushed = controller.flush();
    await vi.advanceTimersByTimeAsync(COMPOSITION_PATIENCE + 10);
    await flushed;
    expect(session.text()).toBe("Hello 世界 world.\n");
    expect(controller.isComposing()).toBe(false);
  });

  it("keeps the writer's edits in a recovery block when a source edit arrives while a composition ends", async () => {
    const { session, controller, reports } = await writing("Alpha paragraph.\n\nBeta paragraph.\n");
    compose(controller, "compositionstart");
    type(controller, after(controller, "Beta"), " typed");
    // Meanwhile the source view changes the first paragraph.
    const tr = session.state!.update({ changes: { from: 0, to: 5, insert: "Gamma" }, annotations: editSource.of("source") });
    session.state = tr.state;
    session.enqueue(tr.changes, "source");
    compose(controller, "compositionend");
    await vi.waitFor(() => expect(reports.length).toBe(1));
    controller.commit();
    expect((reports[0] as LocalizedError).key).toBe("ui.parallelRecovery");
    const now = session.text();
    expect(now.startsWith("Gamma paragraph.\n\nBeta paragraph.\n\n\n```kavelu-recovery\n")).toBe(true);
    expect(now).toContain("Beta typed paragraph.");
  });

  it("reads a change made elsewhere, and refuses a document it cannot keep with the line", async () => {
    const { session, controller } = await writing("Text.\n");
    vi.useFakeTimers();
    const tr = session.state!.update({ changes: { from: 5, insert: "\n\n| a |\n| - |\n| 1 | 2 |" } });
    session.state = tr.state;
    session.enqueue(tr.changes, "source");
    await vi.advanceTimersByTimeAsync(300);
    expect(controller.refusal).toEqual({ line: 5, reason: "tableExtraCells", detail: "1" });
    expect(controller.reason).not.toBe("");
    const fix = session.state!.update({ changes: { from: session.state!.doc.length - 4, to: session.state!.doc.length, insert: "" } });
    session.state = fix.state;
    session.enqueue(fix.changes, "source");
    await vi.advanceTimersByTimeAsync(600);
    expect(controller.reason).toBe("");
    expect(controller.doc.childCount).toBe(2);
  });

  it("makes a restore from the history one step: undo gives the file's exact bytes, redo the restored ones", async () => {
    const text = "Title\n=====\n\n* one\n* two\n\nLast  line.\n";
    const { session, controller } = await writing(text);
    const restored = "Title\n=====\n\n* one\n* three\n\nOther line.\n";
    const change = { from: 20, to: text.length, insert: restored.slice(20) };
    expect(controller.restoreSource(change)).toBe(true);
    expect(session.text()).toBe(restored);
    expect(controller.undo()).toBe(true);
    controller.commit();
    expect(session.text()).toBe(text);
    historyRedo(controller.view.state, (tr) => controller.dispatch(tr));
    controller.commit();
    expect(session.text()).toBe(restored);
    expect(controller.restoreSource({ from: 0, to: text.length + 5, insert: "" })).toBe(false);
  });

  it("leaves the preset's block keys to the command list and keeps bold", async () => {
    const { controller } = await writing("Plain words here.\n");
    const press = (key: string, mods: KeyboardEventInit) =>
      controller.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, 1, 6)));
    for (const key of ["1", "0", "7", "8", "c"]) press(key, { ctrlKey: true, altKey: true });
    press("e", { ctrlKey: true });
    expect(controller.doc.firstChild!.type.name).toBe("paragraph");
    expect(controller.doc.firstChild!.firstChild!.marks).toEqual([]);
    press("b", { ctrlKey: true });
    expect(controller.doc.firstChild!.firstChild!.marks.map((m) => m.type.name)).toEqual(["strong"]);
  });

  it("gives back a paragraph for Backspace in an empty code block", async () => {
    const { session, controller } = await writing("Text.\n\n```\n```\n");
    const code = controller.doc.child(1);
    expect(code.type.name).toBe("code_block");
    const inside = controller.doc.child(0).nodeSize + 1;
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, inside)));
    controller.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true }));
    expect(controller.doc.child(1).type.name).toBe("paragraph");
    controller.commit();
    expect(session.text()).toBe("Text.\n");
  });

  it("counts the selected words for the status bar once the view has the focus", async () => {
    const { session, controller } = await writing("# Head\n\nOne two three.\n");
    controller.view.dom.dispatchEvent(new FocusEvent("focus"));
    const start = after(controller, "Head") - 4;
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, start, after(controller, "two"))));
    expect(selectionCountOf(session.key)).toMatchObject({ words: 3, lines: 2 });
    controller.destroy();
    expect(selectionCountOf(session.key)).toBe(0);
  });

  it("shows a long chapter's first blocks read-only, then the whole of it, which takes the writer's edits byte for byte", async () => {
    const blocks: string[] = [];
    for (let i = 0; blocks.join("\n\n").length < HEAD_FIRST * 2; i++) blocks.push(i % 7 === 0 ? `## Part ${i}` : `Paragraph ${i}\nwrapped  by hand, with *marks* kept as written,\nand long enough that the chapter stays within the view's\nblock limit while it runs past the first screens.`);
    const text = blocks.join("\n\n") + "\n";
    const { session, controller } = await writing(text);
    const head = controller.doc.childCount;
    expect(head).toBeGreaterThan(0);
    expect(head).toBeLessThan(blocks.length);
    expect(controller.view.editable).toBe(false);
    type(controller, after(controller, "Paragraph 1"), "x");
    expect(session.projectionDirty).toBe(false);
    await vi.waitFor(() => expect(controller.doc.childCount).toBe(blocks.length), { timeout: 30_000 });
    expect(controller.view.editable).toBe(true);
    type(controller, after(controller, `Paragraph ${blocks.length - 1}`), " typed");
    controller.commit();
    expect(session.text()).toBe(text.replace(`Paragraph ${blocks.length - 1}`, `Paragraph ${blocks.length - 1} typed`));
  });
});

describe("a short chapter's first screen", () => {
  /** A chapter of some screens, well under what the workers read, ending with `last`. */
  const chapter = (last: string) => {
    const blocks = Array.from({ length: 160 }, (_, i) => (i % 6 === 0 ? `## Part ${i}` : `Paragraph ${i}\nwrapped  by hand, with *marks* kept as written,\nover a few lines.`));
    return { blocks: [...blocks, last], text: [...blocks, last].join("\n\n") + "\n" };
  };

  it("is read for a screen and a little more of the window, within bounds", () => {
    for (const [height, length] of [[0, HEAD_LEAST], [300, HEAD_LEAST], [860, 3440], [1300, 5200], [4000, HEAD_LENGTH]] as const) {
      expect(headLength(height)).toBe(length);
    }
  });

  it("shows its first blocks read-only, then the whole on the next turns, which takes the writer's edits byte for byte", async () => {
    const { blocks, text } = chapter("The last paragraph.");
    expect(text.length).toBeGreaterThan(2 * headLength(innerHeight));
    expect(text.length).toBeLessThan(HEAD_FIRST);
    const { session, controller } = await writing(text);
    expect(controller.doc.firstChild?.textContent).toBe("Part 0");
    expect(controller.doc.childCount).toBeLessThan(blocks.length / 2);
    expect(controller.view.editable).toBe(false);
    await vi.waitFor(() => expect(controller.doc.childCount).toBe(blocks.length));
    expect(controller.view.editable).toBe(true);
    type(controller, after(controller, "The last"), " typed");
    controller.commit();
    expect(session.text()).toBe(text.replace("The last", "The last typed"));
  });

  it("takes the keyboard asked for while its head is shown once the whole is in, unless the writer went elsewhere", async () => {
    const { text } = chapter("The last paragraph.");
    for (const elsewhere of [false, true]) {
      const { controller } = await writing(text);
      const other = document.body.appendChild(document.createElement("input"));
      expect(controller.focus()).toBe(true);
      expect(controller.view.dom.contains(document.activeElement)).toBe(false);
      if (elsewhere) other.focus();
      await vi.waitFor(() => expect(controller.view.editable).toBe(true));
      expect(controller.view.dom.contains(document.activeElement)).toBe(!elsewhere);
      other.remove();
    }
  });

  it("is refused once the whole is read when a block past it cannot be kept, and nothing reaches the text", async () => {
    const { text } = chapter("| a |\n| - |\n| 1 | 2 |");
    const { session, controller } = await writing(text);
    expect(controller.reason).toBe("");
    await vi.waitFor(() => expect(controller.reason).not.toBe(""));
    expect(controller.refusal).toEqual({ line: text.split("\n").indexOf("| 1 | 2 |") + 1, reason: "tableExtraCells", detail: "1" });
    expect(controller.view.editable).toBe(false);
    expect(session.text()).toBe(text);
  });

  // Keys pressed on the head, as the page delivers them to the focused view.
  const press = (controller: WritingController, ...keys: string[]) => {
    for (const key of keys) controller.view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  };

  it("keeps keys typed on its head, and types them where the caret was once the whole is in, or into the source when it is refused", async () => {
    const cases: [string, string, string[], (text: string) => string][] = [
      ["The last paragraph.", "is taken", ["Q", "Q", "x", "Backspace", "Enter"], (text) => text.replace("## Part 0", "## QQ\n\n## Part 0")],
      ["| a |\n| - |\n| 1 | 2 |", "is refused", ["Q", "Q", "x", "Backspace"], (text) => text.replace("## Part 0", "## QQPart 0")],
    ];
    for (const [last, what, keys, expected] of cases) {
      const { text } = chapter(last);
      const { session, controller } = await writing(text);
      expect(controller.view.editable, what).toBe(false);
      // A focus of the head reads nothing whole on the page: the head stays until the whole's turn.
      controller.view.dom.focus();
      expect(controller.view.editable, what).toBe(false);
      press(controller, ...keys);
      expect(session.text(), what).toBe(text);
      await vi.waitFor(() => expect(controller.view.editable || controller.reason !== "").toBe(true));
      controller.commit();
      expect(session.text(), what).toBe(expected(text));
    }
  });

  it("is not shown alone when the view opens below the top: the whole is read at once, so the place can be reached", async () => {
    const { blocks, text } = chapter("The last paragraph.");
    const { controller } = await writing(text, 900);
    expect(controller.doc.childCount).toBe(blocks.length);
    expect(controller.view.editable).toBe(true);
  });
});

describe("a writing view built before its text is in", () => {
  it("reads the text once it is opened over it, as one made over the text does, and hands edits to the session", async () => {
    const text = "# Title\n\nSome *text* here.\n\n- one\n- two\n\n```js\nconst a = 1;\n```\n";
    fake.file("/w/b.md", text);
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/b.md" })) as never, "writing");
    const early = await WritingController.prepare(session, () => {});
    controllers.push(early);
    // The sample it reads while it waits leaves its document empty.
    await new Promise((go) => setTimeout(go, 50));
    expect(early.doc.textContent).toBe("");
    session.state = SourceState.create({ doc: text });
    expect(early.open()).toBe(early);
    session.projection = early;
    const { controller: made } = await writing(text);
    const blocks = (doc: typeof made.doc) => Array.from({ length: doc.childCount }, (_, i) => `${doc.child(i).type.name}: ${doc.child(i).textContent}`);
    expect(blocks(early.doc)).toEqual(blocks(made.doc));
    expect(blocks(early.doc)).toHaveLength(4);

    type(early, after(early, "Some"), " more");
    early.commit();
    expect(session.text()).toBe(text.replace("Some", "Some more"));
  });

  it("shows a long chapter's first blocks once opened, and the whole once it is read", async () => {
    const blocks = Array.from({ length: 2000 }, (_, i) => (i % 10 === 0 ? `## Part ${i / 10}` : `Paragraph ${i} with *some* words, hard\nwrapped.`));
    const text = blocks.join("\n\n") + "\n";
    expect(text.length).toBeGreaterThan(HEAD_FIRST);
    fake.file("/w/c.md", text);
    const session = new DocumentSession((await fake.request({ type: "open", path: "/w/c.md" })) as never, "writing");
    const early = await WritingController.prepare(session, () => {});
    controllers.push(early);
    session.state = SourceState.create({ doc: text });
    early.open();
    session.projection = early;
    expect(early.doc.firstChild?.textContent).toBe("Part 0");
    expect(early.doc.childCount).toBeLessThan(2000);
    await vi.waitFor(() => expect(early.doc.childCount).toBe(2000), { timeout: 20000 });
    expect(early.doc.lastChild?.textContent).toBe("Paragraph 1999 with some words, hard\nwrapped.");
  }, 30_000);

  it("goes to a long chapter's place below its head once the whole is in, unless the writer has scrolled meanwhile", async () => {
    const text = Array.from({ length: 2000 }, (_, i) => (i % 10 === 0 ? `## Part ${i / 10}` : `Paragraph ${i} with some more words, hard\nwrapped onto a second line.`)).join("\n\n") + "\n";
    expect(text.length).toBeGreaterThan(HEAD_FIRST);
    for (const scrolled of [false, true]) {
      const { session, controller } = await writing(text, 5000);
      const scroller = document.createElement("div");
      scroller.append(controller.root);
      document.body.append(scroller);
      expect(controller.view.editable).toBe(false);
      controller.scrollTo(session.location.writingScroll);
      expect(scroller.scrollTop).toBe(0);
      if (scrolled) scroller.scrollTop = 40;
      await vi.waitFor(() => expect(controller.view.editable).toBe(true), { timeout: 20000 });
      expect(scroller.scrollTop).toBe(scrolled ? 40 : 5000);
      scroller.remove();
    }
  }, 40_000);
});
