import { EditorState as SourceState } from "@codemirror/state";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> }, clipboard: [] as string[] }));
vi.mock("../../../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  onMac: () => false,
  writeClipboardText: async (text: string) => void engine.clipboard.push(text),
  writeClipboardHtml: async (_html: string, text: string) => void engine.clipboard.push(text),
  pasteFromClipboard: async () => {},
}));

import { DocumentSession } from "../../../session/documentSession";
import { WritingController } from "../controller";
import { buildFormatCommands } from "../formatCommands";
import { moveTo } from "../handles/BlockHandles";
import { blankLinesKey } from "./blankLines";
import { activeBlockKey } from "./activeBlock";

let fake: FakeEngine;
let controllers: WritingController[] = [];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
  engine.clipboard = [];
});
afterEach(() => {
  for (const c of controllers) c.destroy();
  controllers = [];
});

async function writing(text: string) {
  fake.file("/w/a.md", text);
  const info = (await fake.request({ type: "open", path: "/w/a.md" })) as never;
  const session = new DocumentSession(info, "writing");
  session.state = SourceState.create({ doc: text });
  const controller = await WritingController.create(session, () => {});
  session.projection = controller;
  controllers.push(controller);
  document.body.append(controller.root);
  return { session, controller };
}

/** The position just after the first occurrence of `word` (or before it, with `before`). */
function at(controller: WritingController, word: string, before = false): number {
  let found = -1;
  controller.doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(word)) found = pos + node.text!.indexOf(word) + (before ? 0 : word.length);
    return found < 0;
  });
  return found;
}

function select(controller: WritingController, from: number, to = from): void {
  controller.view.dispatch(controller.view.state.tr.setSelection(TextSelection.create(controller.doc, from, to)));
}

const options = { path: "/w/a.md", openDialog: () => {}, openDocument: () => {} };
const command = (controller: WritingController, id: string) => buildFormatCommands(controller, options).find((c) => c.id === id);

function saved(controller: WritingController, session: DocumentSession): string {
  controller.commit();
  return session.text();
}

function press(controller: WritingController, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  controller.view.dom.dispatchEvent(event);
  return event;
}

describe("format commands of the writing view", () => {
  it.each([
    {
      name: "bold keeps the selection and writes only the marks",
      text: "Plain words here.\n",
      caret: ["words", "words"] as const,
      id: "format.strong",
      active: false,
      after: "Plain **words** here.\n",
    },
    {
      name: "bold is active over a selection only part bold",
      text: "One **two** three.\n",
      caret: ["One", "three"] as const,
      id: "format.strong",
      active: true,
      after: "One two three.\n",
    },
    {
      name: "the bullet button inside a bullet list lifts the item out",
      text: "- one\n- two\n",
      caret: ["two", "two"] as const,
      id: "format.bullet_list",
      active: true,
      after: "- one\n\ntwo\n",
    },
    {
      name: "a bullet list becomes an ordered one, renumbered and nothing else",
      text: "- a\n- b\n- c\n\nAfter.\n",
      caret: ["b", "b"] as const,
      id: "format.ordered_list",
      active: false,
      after: "1. a\n2. b\n3. c\n\nAfter.\n",
    },
    {
      name: "a quote becomes a warning alert with its marker written",
      text: "> Careful here.\n",
      caret: ["Careful", "Careful"] as const,
      id: "format.alert.warning",
      active: false,
      after: "> [!WARNING]\n> Careful here.\n",
    },
    {
      name: "an alert becomes a plain quote again with its marker removed",
      text: "> [!note]\n> Careful here.\n",
      caret: ["Careful", "Careful"] as const,
      id: "format.alert.none",
      active: undefined,
      after: "> Careful here.\n",
    },
    {
      name: "the quote button lifts an alert's text out of its quote",
      text: "> [!TIP]\n> Careful here.\n",
      caret: ["Careful", "Careful"] as const,
      id: "format.blockquote",
      active: true,
      after: "Careful here.\n",
    },
    {
      name: "a heading becomes a paragraph",
      text: "## Title\n\nText.\n",
      caret: ["Title", "Title"] as const,
      id: "format.paragraph",
      active: false,
      after: "Title\n\nText.\n",
    },
  ])("$name", async ({ text, caret, id, active, after }) => {
    const { session, controller } = await writing(text);
    const from = at(controller, caret[0], caret[0] !== caret[1] || id === "format.strong");
    const to = at(controller, caret[1]);
    select(controller, from, to);
    const found = command(controller, id)!;
    expect(found.disabled ?? false).toBe(false);
    expect(found.active).toBe(active);
    found.run();
    if (id === "format.strong" && !active) {
      expect([controller.view.state.selection.from, controller.view.state.selection.to]).toEqual([from, to]);
    }
    expect(saved(controller, session)).toBe(after);
  });

  it("knows what it cannot do: no undo step yet, nothing to cut, no link to open, a quote's alert it already is", async () => {
    const { controller } = await writing("> [!NOTE]\n> Text with [a link](notes.md).\n");
    select(controller, at(controller, "Text"));
    const state = (id: string) => command(controller, id)?.disabled ?? false;
    expect([state("format.undo"), state("format.cut"), state("format.openLink"), state("format.alert.none")]).toEqual([true, true, true, false]);
    expect(command(controller, "format.alert.note")!.active).toBe(true);
    select(controller, at(controller, "a l"));
    expect([state("format.openLink"), state("format.copyLink"), state("format.removeLink")]).toEqual([false, false, false]);
    command(controller, "format.copyLink")!.run();
    await vi.waitFor(() => expect(engine.clipboard).toEqual(["notes.md"]));
  });

  it("keeps only the commands that read in a read-only document, and none while an input method composes", async () => {
    const { controller } = await writing("Some words.\n");
    select(controller, 1, 5);
    controller.setReadOnly(true);
    const open = buildFormatCommands(controller, options).filter((c) => !c.disabled).map((c) => c.id);
    expect(open).toEqual(["format.copy", ...["markdown", "html", "text", "telegram", "habr", "viblo"].map((form) => `format.copyAs.${form}`)]);
    controller.setReadOnly(false);
    controller.view.dom.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    (controller.view as unknown as { input: { composing: boolean } }).input.composing = true;
    expect(buildFormatCommands(controller, options).every((c) => c.disabled)).toBe(true);
  });
});

describe("moving blocks", () => {
  it("takes Alt+Down on the last block and changes nothing", async () => {
    const text = "First.\n\nLast.\n";
    const { session, controller } = await writing(text);
    select(controller, at(controller, "Last"));
    expect(press(controller, "ArrowDown", { altKey: true }).defaultPrevented).toBe(true);
    expect(saved(controller, session)).toBe(text);
  });

  it("carries a nested item's sub-list with it on Alt+Up, inside its own list", async () => {
    const { session, controller } = await writing("- one\n- two\n  - sub\n\nAfter.\n");
    select(controller, at(controller, "two"));
    press(controller, "ArrowUp", { altKey: true });
    expect(saved(controller, session)).toBe("- two\n  - sub\n- one\n\nAfter.\n");
    expect(controller.view.state.selection.$from.parent.textContent).toBe("two");
  });

  it("trades a paragraph with its neighbour in one step that one undo takes back", async () => {
    const text = "Alpha.\n\nBeta.\n\nGamma.\n";
    const { session, controller } = await writing(text);
    select(controller, at(controller, "Alpha"));
    press(controller, "ArrowDown", { altKey: true });
    press(controller, "ArrowDown", { altKey: true });
    expect(saved(controller, session)).toBe("Beta.\n\nGamma.\n\nAlpha.\n");
    undo(controller.view.state, controller.view.dispatch);
    expect(saved(controller, session)).toBe("Beta.\n\nAlpha.\n\nGamma.\n");
  });

  it("moves a table by its handle two blocks down, selected whole, and one undo gives back the bytes", async () => {
    const text = "Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nOne.\n\nTwo.\n";
    const { session, controller } = await writing(text);
    const pos = controller.doc.child(0).nodeSize;
    // The page's own selection is read back on focus where nothing is laid out: the move's own selection is the one to check.
    const seen: unknown[] = [];
    const stop = controller.subscribe(() => seen.push(controller.view.state.selection));
    expect(moveTo(controller.view, pos, 1, 4)).toBe(true);
    stop();
    expect(seen[0]).toBeInstanceOf(NodeSelection);
    expect(saved(controller, session)).toBe("Intro.\n\nOne.\n\nTwo.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    expect(moveTo(controller.view, controller.doc.child(0).nodeSize, 1, 2)).toBe(false);
    undo(controller.view.state, controller.view.dispatch);
    expect(saved(controller, session)).toBe(text);
  });
});

describe("block marks", () => {
  it("marks empty paragraphs between blocks but not the last, and keeps the active block's state while the caret stays in it", async () => {
    const { controller } = await writing("One two three.\n\n<br />\n\nNext.\n");
    const marks = () => blankLinesKey.getState(controller.view.state)!.starts;
    expect(marks()).toHaveLength(1);
    controller.view.dispatch(controller.view.state.tr.insert(controller.doc.content.size, controller.view.state.schema.nodes.paragraph!.create()));
    expect(marks()).toHaveLength(1);
    select(controller, 2);
    const before = activeBlockKey.getState(controller.view.state);
    select(controller, 5);
    expect(activeBlockKey.getState(controller.view.state)).toBe(before);
    expect(before!.from).toBe(0);
  });
});
