import { EditorState as SourceState } from "@codemirror/state";
import { EditorView as SourceView } from "@codemirror/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { DocumentSession } from "../../../session/documentSession";
import { WritingController } from "../controller";
import { controllerOf, sourceCaretInWriting, writingCaretInSource } from "./places";

let fake: FakeEngine;
const made: { destroy(): void }[] = [];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(() => {
  for (const m of made.splice(0)) m.destroy();
});

async function panes(text: string) {
  fake.file("/w/a.md", text);
  const info = (await fake.request({ type: "open", path: "/w/a.md" })) as never;
  const session = new DocumentSession(info, "split");
  session.state = SourceState.create({ doc: text });
  const controller = await WritingController.create(session, () => {});
  session.projection = controller;
  made.push(controller);
  const source = new SourceView({ state: session.state, parent: document.body });
  made.push(source);
  const { blocks } = controllerOf(session)!;
  return { session, controller, source, blocks };
}

/** The writing text before the writing caret, within its text block. */
function writingBefore(controller: WritingController, pos: number): string {
  const $pos = controller.doc.resolve(pos);
  return $pos.parent.textBetween(0, $pos.parentOffset);
}

describe("a caret in the source, shown in the writing view", () => {
  it.each([
    ["the table's delimiter row shows its header row", "Intro.\n\n| h1 | h2 |\n| -- | -- |\n| a | b |\n| c | d |\n", "| --", "h1"],
    ["the table's fourth line shows its second body row", "Intro.\n\n| h1 | h2 |\n| -- | -- |\n| a | b |\n| c | d |\n", "| c", "c"],
    ["a fence line shows the code's first line", "Intro.\n\n```js\nfirst();\nsecond();\n```\n", "```js", "first();"],
  ])("%s", async (_name, text, line, words) => {
    const { session, controller, source, blocks } = await panes(text);
    source.dispatch({ selection: { anchor: text.indexOf(line) } });
    const pos = sourceCaretInWriting(session, controller, source, blocks)!;
    const $pos = controller.doc.resolve(pos);
    expect($pos.parentOffset).toBe(0);
    expect($pos.parent.textContent.split("\n")[0]).toBe(words);
  });

  it.each([
    ["a caret after a paragraph's last character stays in that paragraph", "One two.\n\nThree four.\n", "One two.".length, "One two."],
    ["a caret on the blank line between two paragraphs goes to the following one", "One two.\n\n\nThree four.\n", "One two.\n\n".length, ""],
  ])("%s", async (_name, text, offset, before) => {
    const { session, controller, source, blocks } = await panes(text);
    source.dispatch({ selection: { anchor: offset } });
    const pos = sourceCaretInWriting(session, controller, source, blocks)!;
    expect(writingBefore(controller, pos)).toBe(before);
  });
});

describe("a caret in the writing view, shown in the source", () => {
  it("lands on the occurrence of a repeated word nearest the clicked one", async () => {
    const text = "A *word* here and the word again near the end of a long line.\n";
    const { session, controller, blocks } = await panes(text);
    let second = -1;
    controller.doc.descendants((node, pos) => {
      if (node.isText && node.text!.includes("the word")) second = pos + node.text!.indexOf("the word") + "the wo".length;
    });
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, second)));
    expect(writingCaretInSource(session, controller, blocks)).toBe(text.indexOf("the word") + "the wo".length);
  });

  it.each([
    ["a table cell gives its row's line", "| h |\n| - |\n| a |\n| b |\n", "b", "| b |"],
    ["a code line gives its line", "```\none\ntwo\n```\n", "two", "two"],
  ])("%s", async (_name, text, word, line) => {
    const { session, controller, blocks } = await panes(text);
    let at = -1;
    controller.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(word)) at = pos + node.text!.indexOf(word);
    });
    controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, at)));
    const offset = writingCaretInSource(session, controller, blocks)!;
    expect(text.slice(offset).startsWith(line)).toBe(true);
  });
});
