// The writer's ordinary keys in the writing view, through the editor's own key handling,
// with pauses that commit: after every pause the session holds exactly the text the
// projection believes in, and that text reads back as the document on the page.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Selection } from "@milkdown/kit/prose/state";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import fc from "fast-check";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";
import { fuzzOptions } from "../../../test/fuzz";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import type { DocumentSession } from "../../session/documentSession";
import type { WritingController } from "./controller";
import type { MarkdownContext } from "./context";
import { MarkdownProjection } from "./projection";
import { isBlankParagraph } from "./schema";
import { closeWriting, openWriting, press as pressKey } from "./testWriting";

afterEach(closeWriting);

/** A writing view over `text`; a report (a recovery, a refusal of the session) fails the test where it is made. */
async function writing(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  const controller = await openWriting(fake, text);
  return { session: controller.session, controller };
}

type Action =
  | { kind: "type"; text: string }
  | { kind: "key"; key: string; mod?: boolean; shift?: boolean }
  | { kind: "caret"; at: number }
  | { kind: "pause" };

/** A key pressed as the editor's keymaps see it (Enter, Backspace, Ctrl+A, Ctrl+Z …); a selection the keymaps leave to the page is deleted as the page does. */
function press(controller: WritingController, key: string, mod = false, shift = false): void {
  if (pressKey(controller, key, { mod, shift })) return;
  if (key === "Backspace" || key === "Delete") controller.view.dispatch(controller.view.state.tr.deleteSelection());
}

/** Text typed at the caret, with the editor's input rules given their chance as typing gives them. */
function typeText(controller: WritingController, text: string): void {
  const view = controller.view;
  for (const ch of Array.from(text)) {
    const { from, to } = view.state.selection;
    const taken = view.someProp("handleTextInput", (handle) => handle(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)));
    if (taken) continue;
    // As the page does, the caret stands after what was typed, whatever the selection was.
    const tr = view.state.tr.insertText(ch, from, to);
    view.dispatch(tr.setSelection(Selection.near(tr.doc.resolve(tr.mapping.map(to)), -1)).scrollIntoView());
  }
}

function act(controller: WritingController, action: Action): void {
  const view = controller.view;
  switch (action.kind) {
    case "type":
      typeText(controller, action.text);
      break;
    case "key":
      press(controller, action.key, action.mod, action.shift);
      break;
    case "caret": {
      const size = view.state.doc.content.size;
      const $at = view.state.doc.resolve(Math.round(action.at * size));
      view.dispatch(view.state.tr.setSelection(Selection.near($at)));
      break;
    }
    case "pause":
      controller.commit();
      break;
  }
}

/** A paragraph of nothing but blanks, which Markdown holds as no paragraph at all. */
const blank = (node: ProseNode) => isBlankParagraph(node) || (node.type.name === "paragraph" && node.childCount > 0 && node.textContent.trim() === "" && node.content.size === node.textContent.length);

/**
 * The document's blocks that hold something: a blank paragraph is a blank line, which
 * the file holds as a line of its own or, at its ends and around blanks, as nothing.
 */
function blocksOf(doc: ProseNode): ProseNode[] {
  const blocks: ProseNode[] = [];
  doc.forEach((node) => {
    if (!blank(node)) blocks.push(node);
  });
  return blocks;
}

/** The controller's own Markdown context: nodes compare as the same only within one schema. */
const contextOf = (controller: WritingController) => (controller as unknown as { ctx: MarkdownContext }).ctx;

/**
 * A block's words and structure as its Markdown holds them: blanks at the ends of
 * a line of text, runs of blanks, a list item's number and kind (which follow the
 * list) and whether a list is loose (which a reader decides from more than the list)
 * do not count, and neither do marks: this walk is about words reaching the file.
 */
function meaning(node: ProseNode): string {
  type Json = { type: string; text?: string; attrs?: Record<string, unknown>; content?: Json[] };
  const strip = (value: Json): Json => {
    const { marks: _marks, ...out } = value as Json & { marks?: unknown };
    if (value.attrs) out.attrs = Object.fromEntries(Object.entries(value.attrs).filter(([key]) => !["label", "listType", "spread"].includes(key)));
    if (value.text !== undefined) out.text = value.text.replace(/\s+/g, " ");
    if (value.content) {
      // Marks left aside, the texts they cut apart are one text: the writer keeps blanks at a mark's ends outside it.
      let content = value.content.map(strip).reduce<Json[]>((merged, child) => {
        const last = merged[merged.length - 1];
        if (last?.type === "text" && child.type === "text") last.text = `${last.text}${child.text}`.replace(/\s+/g, " ");
        else merged.push(child);
        return merged;
      }, []);
      const first = content[0];
      const last = content[content.length - 1];
      if (first?.text !== undefined) first.text = first.text.replace(/^ /, "");
      if (last?.text !== undefined) last.text = last.text.replace(/ $/, "");
      // Blanks, and paragraphs of nothing inside a container, which the writer leaves out.
      content = content.filter((child) => child.text !== "" && !(child.type === "paragraph" && !child.content));
      if (content.length > 0) out.content = content;
      else delete out.content;
    }
    return out;
  };
  return JSON.stringify(strip(node.toJSON() as Json));
}

/** Checks, after a pause, that the session holds what the page shows. */
function checkAgreement(session: DocumentSession, controller: WritingController, trail: string): void {
  expect(session.projectionDirty, trail).toBe(false);
  const text = session.text();
  // The session holds the very text the view believes it wrote …
  expect(text, trail).toBe(controller.sourceMap()?.text);
  // … and that text reads back as the document on the page.
  const shown = blocksOf(controller.doc).map(meaning);
  const read = blocksOf(new MarkdownProjection(text, contextOf(controller)).doc).map(meaning);
  expect({ text, blocks: read }, trail).toEqual({ text, blocks: shown });
}

const Words = ["First paragraph.", "Second paragraph.", "x", " ", "word ", "é", "😀", "1.", "#", "- ", "a_b", "\\", "*", "**"];
const action: fc.Arbitrary<Action> = fc.oneof(
  { weight: 5, arbitrary: fc.constantFrom(...Words).map((text) => ({ kind: "type", text }) as Action) },
  {
    weight: 4,
    arbitrary: fc.constantFrom<Action>(
      { kind: "key", key: "Enter" },
      { kind: "key", key: "Backspace" },
      { kind: "key", key: "Delete" },
      { kind: "key", key: "a", mod: true },
      { kind: "key", key: "z", mod: true },
      { kind: "key", key: "z", mod: true, shift: true },
    ),
  },
  { weight: 2, arbitrary: fc.double({ min: 0, max: 1, noNaN: true }).map((at) => ({ kind: "caret", at }) as Action) },
  { weight: 3, arbitrary: fc.constant<Action>({ kind: "pause" }) },
);

let readme = "";
beforeAll(() => {
  readme = readFileSync(join(__dirname, "../../../node_modules/prosemirror-history/README.md"), "utf8");
});

const Starts: [string, () => string][] = [
  ["a new document", () => ""],
  ["an empty line", () => "\n"],
  ["one line without a line end", () => "One line"],
  ["one line", () => "One line.\n"],
  ["a real README", () => readme],
];

describe("typing with pauses in the writing view", () => {
  // The writer's first session: type, pause, Return, type again. The text typed after the
  // first pause once never reached the session of a new or empty document.
  it.each(Starts)("keeps every word typed after a pause in %s", async (_name, start) => {
    const text = start();
    const { session, controller } = await writing(text);
    controller.view.dispatch(controller.view.state.tr.setSelection(Selection.atEnd(controller.view.state.doc)));
    const steps: Action[] = [
      { kind: "type", text: "First paragraph." },
      { kind: "pause" },
      { kind: "key", key: "Enter" },
      { kind: "pause" },
      { kind: "type", text: "Second paragraph." },
      { kind: "pause" },
      { kind: "key", key: "Backspace" },
      { kind: "key", key: "a", mod: true },
      { kind: "pause" },
      { kind: "key", key: "Backspace" },
      { kind: "pause" },
      { kind: "type", text: "X" },
      { kind: "pause" },
      { kind: "key", key: "z", mod: true },
      { kind: "pause" },
      { kind: "key", key: "z", mod: true, shift: true },
      { kind: "pause" },
    ];
    const trail: string[] = [];
    for (const step of steps) {
      act(controller, step);
      trail.push(JSON.stringify(step));
      if (step.kind === "pause") checkAgreement(session, controller, trail.join(" "));
    }
    expect(session.text().trim()).toBe("X");
  });

  it("keeps the session's text equal to the page's on generated walks of keys and pauses", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...Starts), fc.array(action, { minLength: 1, maxLength: 40 }), async ([, start], actions) => {
        const { session, controller } = await writing(start());
        try {
          const trail: string[] = [];
          for (const step of [...actions, { kind: "pause" } as Action]) {
            act(controller, step);
            trail.push(JSON.stringify(step));
            if (step.kind === "pause") checkAgreement(session, controller, trail.join(" "));
          }
        } finally {
          closeWriting();
        }
      }),
      fuzzOptions(60, 96),
    );
  });
});

