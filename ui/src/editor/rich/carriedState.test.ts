/**
 * What the writing view's plug-ins carry from one transaction to the next (the
 * blank lines, the active block, directions, footnotes, solo pictures, the
 * colouring of code…) is what they make afresh from the same
 * document and selection, after every edit of a table of edits a writer makes:
 * typing, new and joined paragraphs, blocks changing kind, lists, pastes,
 * deletions across blocks, undo and redo. Only what follows the page's layout
 * (the stand-ins, the typography's drawn stretch) is left out: it is measured,
 * not read from the document.
 */
import { EditorState as SourceState } from "@codemirror/state";
import { EditorState, TextSelection, type Plugin } from "@milkdown/kit/prose/state";
import { Fragment, Slice } from "@milkdown/kit/prose/model";
import { joinBackward, setBlockType, splitBlock } from "@milkdown/kit/prose/commands";
import { redo, undo } from "@milkdown/kit/prose/history";
import { splitListItem } from "@milkdown/kit/prose/schema-list";
import type { Decoration, DecorationSet, EditorView } from "@milkdown/kit/prose/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({
  request: (req: never) => engine.current.request(req),
  onMac: () => false,
  writeClipboardText: async () => {},
  writeClipboardHtml: async () => {},
  pasteFromClipboard: async () => {},
}));

import { DocumentSession } from "../../session/documentSession";
import { WritingController } from "./controller";

/** Plug-ins whose state follows the page's layout rather than the document. */
const MEASURED = new Set(["kavelu-offscreen$", "kavelu-typography$"]);

const TEXT = [
  "# Title",
  "",
  "First paragraph with *some* words and a note[^1].",
  "",
  "<br />",
  "",
  "Second paragraph, plain.",
  "",
  "1. one",
  "2. two",
  "3. three",
  "",
  "- a bullet",
  "- another",
  "",
  "```js",
  "const x = 1;",
  "```",
  "",
  "![alone](p.png)",
  "",
  "> quoted text",
  "",
  "مرحبا بالعالم",
  "",
  "[^1]: The note.",
  "",
].join("\n");

let fake: FakeEngine;
let controllers: WritingController[] = [];
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(() => {
  for (const c of controllers) c.destroy();
  controllers = [];
});

async function writing(text: string): Promise<WritingController> {
  fake.file("/w/a.md", text);
  const info = (await fake.request({ type: "open", path: "/w/a.md" })) as never;
  const session = new DocumentSession(info, "writing");
  session.state = SourceState.create({ doc: text });
  const controller = await WritingController.create(session, () => {});
  session.projection = controller;
  document.body.append(controller.root);
  controllers.push(controller);
  return controller;
}

/** A decoration as plain text: its range, kind, attributes and the plain parts of its spec. */
function described(decoration: Decoration): string {
  const type = (decoration as unknown as { type: { attrs?: unknown; side?: number } }).type;
  const spec = JSON.stringify(decoration.spec, (_key, value) => (typeof value === "function" || (typeof Node !== "undefined" && value instanceof Node) ? undefined : value));
  return `${decoration.from}-${decoration.to} ${JSON.stringify(type.attrs ?? null)} ${type.side ?? ""} ${spec}`;
}

function drawn(plugin: Plugin, state: EditorState): string[] {
  const source = plugin.props.decorations?.call(plugin, state) as DecorationSet | { members?: DecorationSet[] } | null | undefined;
  if (!source) return [];
  const sets = "members" in source && source.members ? source.members : [source as DecorationSet];
  return sets.flatMap((set) => set.find().map(described)).sort();
}

/** Every plug-in's drawing in `state`, by the plug-in's key. */
function drawings(state: EditorState): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const plugin of state.plugins) {
    const key = (plugin as unknown as { key: string }).key;
    if (!plugin.props.decorations || MEASURED.has(key)) continue;
    out[key] = drawn(plugin, state);
  }
  return out;
}

function afresh(state: EditorState): EditorState {
  return EditorState.create({ doc: state.doc, selection: state.selection, plugins: state.plugins });
}

/** The caret at the `nth` occurrence's end of `text` in the document. */
function after(view: EditorView, text: string): number {
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    const at = node.text!.indexOf(text);
    if (at >= 0) found = pos + at + text.length;
    return false;
  });
  if (found < 0) throw new Error(`no "${text}" in the document`);
  return found;
}

function caret(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

function run(view: EditorView, command: (state: EditorState, dispatch: EditorView["dispatch"]) => boolean): void {
  if (!command(view.state, view.dispatch)) throw new Error("the command did not apply");
}

type Edit = [string, (view: EditorView) => void];

const EDITS: Edit[] = [
  ["types in a paragraph", (view) => {
    caret(view, after(view, "First"));
    for (const char of " typed") view.dispatch(view.state.tr.insertText(char));
  }],
  ["types into the empty paragraph", (view) => {
    const schema = view.state.schema;
    let blank = -1;
    view.state.doc.forEach((node, offset) => {
      if (blank < 0 && node.type === schema.nodes.paragraph && node.content.size === 0) blank = offset + 1;
    });
    caret(view, blank);
    view.dispatch(view.state.tr.insertText("filled"));
  }],
  ["empties it again", (view) => {
    const end = after(view, "filled");
    view.dispatch(view.state.tr.delete(end - "filled".length, end));
  }],
  ["splits a paragraph", (view) => {
    caret(view, after(view, "Second"));
    run(view, splitBlock);
  }],
  ["joins it back", (view) => {
    caret(view, after(view, "Second") + 2);
    run(view, joinBackward);
  }],
  ["makes a paragraph a heading", (view) => {
    caret(view, after(view, "Second"));
    run(view, setBlockType(view.state.schema.nodes.heading!, { level: 2 }));
  }],
  ["adds a list item in the middle", (view) => {
    caret(view, after(view, "one"));
    run(view, splitListItem(view.state.schema.nodes.list_item!));
    view.dispatch(view.state.tr.insertText("one and a half"));
  }],
  ["types right-to-left text into a paragraph", (view) => {
    caret(view, after(view, "plain."));
    view.dispatch(view.state.tr.insertText(" שלום"));
  }],
  ["types into code", (view) => {
    caret(view, after(view, "= 1;"));
    view.dispatch(view.state.tr.insertText(" // more"));
  }],
  ["pastes two paragraphs into a paragraph", (view) => {
    const schema = view.state.schema;
    const paragraphs = Fragment.from([schema.nodes.paragraph!.create(null, schema.text("pasted one")), schema.nodes.paragraph!.create(null, schema.text("pasted two"))]);
    const at = after(view, "some");
    view.dispatch(view.state.tr.replace(at, at, new Slice(paragraphs, 1, 1)));
  }],
  ["inserts an empty paragraph between blocks", (view) => {
    const doc = view.state.doc;
    const at = doc.child(0).nodeSize;
    view.dispatch(view.state.tr.insert(at, view.state.schema.nodes.paragraph!.create()));
  }],
  ["deletes across blocks", (view) => {
    view.dispatch(view.state.tr.delete(after(view, "pasted"), after(view, "Second")));
  }],
  ["deletes a list item's text", (view) => {
    const end = after(view, "two");
    view.dispatch(view.state.tr.delete(end - 3, end));
  }],
  ["undoes three times", (view) => {
    for (let i = 0; i < 3; i++) undo(view.state, view.dispatch);
  }],
  ["redoes once", (view) => {
    redo(view.state, view.dispatch);
  }],
  ["undoes everything", (view) => {
    while (undo(view.state, view.dispatch));
  }],
];

describe("carried plug-in state", () => {
  it("equals the state made afresh after each edit of a table of edits", async () => {
    const controller = await writing(TEXT);
    const view = controller.view;
    expect(Object.keys(drawings(view.state)).length).toBeGreaterThan(5);
    for (const [name, edit] of EDITS) {
      edit(view);
      expect(drawings(view.state), name).toEqual(drawings(afresh(view.state)));
    }
  });
});
