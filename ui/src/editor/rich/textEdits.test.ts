import { Fragment, type Node as ProseNode } from "@milkdown/kit/prose/model";
import { TextSelection, type Transaction } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeEngine } from "../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../services/bridge", () => ({ request: (req: never) => engine.current.request(req) }));

import { closeWriting, openWriting } from "./testWriting";
import { editedTextblocks } from "./textEdits";
import { fixListOrder } from "./blocks/listOrder";
import { neutralBlocks, neutralDirectionKey } from "./typography/direction";
import { soloImagesKey, soloParagraphs } from "./images/view";
import type { WritingController } from "./controller";
import { isBlankParagraph } from "./schema";
import { blankLinesKey } from "./blocks/blankLines";
import { activeBlockKey } from "./blocks/activeBlock";

let fake: FakeEngine;
beforeEach(() => {
  fake = new FakeEngine();
  engine.current = fake;
});
afterEach(closeWriting);

const TEXT = [
  "# Title here",
  "",
  "First paragraph of text.",
  "",
  "مرحبا بالعالم",
  "",
  "2024",
  "",
  "<br />",
  "",
  "1. one",
  "2. two",
  "3. three",
  "",
  "![a](a.png)",
  "",
  "- bullet",
  "- more",
  "",
  "Last one.",
  "",
].join("\n");

/** The start of the textblock holding `word`, and the position just inside it. */
function blockOf(doc: ProseNode, word: string): { pos: number; inside: number } {
  let found: { pos: number; inside: number } | null = null;
  doc.descendants((node, pos) => {
    if (found || !node.isTextblock) return !found;
    if (node.textContent.includes(word)) found = { pos, inside: pos + 1 + node.textContent.indexOf(word) };
    return false;
  });
  if (!found) throw new Error(`no block with ${word}`);
  return found;
}

describe("editedTextblocks", () => {
  const cases: [string, (tr: Transaction, doc: ProseNode) => void, string[] | null][] = [
    ["typing", (tr, doc) => tr.insertText("x", blockOf(doc, "First").inside), ["First"]],
    ["deleting within a block", (tr, doc) => tr.delete(blockOf(doc, "paragraph").inside, blockOf(doc, "paragraph").inside + 4), ["First"]],
    ["a mark over two paragraphs", (tr, doc) => tr.addMark(blockOf(doc, "First").inside, blockOf(doc, "Last").inside + 2, doc.type.schema.marks.strong!.create()), ["First", "مرحبا", "2024", "one", "two", "three", "", "bullet", "more", "Last"]],
    ["typing in two blocks", (tr, doc) => tr.insertText("x", blockOf(doc, "Last").inside).insertText("y", blockOf(doc, "Title").inside), ["Title", "Last"]],
    ["a new paragraph", (tr, doc) => tr.split(blockOf(doc, "paragraph").inside), null],
    ["joining two paragraphs", (tr, doc) => tr.delete(blockOf(doc, "paragraph").inside, blockOf(doc, "مرحبا").inside), null],
    ["a heading's level", (tr, doc) => tr.setNodeMarkup(blockOf(doc, "Title").pos, undefined, { level: 2 }), null],
    ["a block put inside a line", (tr, doc) => tr.replaceWith(blockOf(doc, "Last").pos, blockOf(doc, "Last").pos + 11, doc.type.schema.nodes.paragraph!.create()), null],
    ["nothing", () => {}, []],
  ];
  it.each(cases)("%s", async (_name, edit, expected) => {
    const controller = await openWriting(fake, TEXT);
    const state = controller.view.state;
    const tr = state.tr;
    edit(tr, state.doc);
    const found = editedTextblocks(tr);
    if (expected === null) return expect(found).toBeNull();
    expect(found).toHaveLength(expected.length);
    for (const word of expected) expect(found!.some(({ after }) => after.textContent.replace(/[xy]/g, "").includes(word)), word).toBe(true);
    for (const { pos, before, after } of found!) {
      expect(tr.doc.nodeAt(pos)).toBe(after);
      expect(before.type).toBe(after.type);
    }
  });
});

/** A small deterministic generator, so a failing sequence can be run again. */
function generator(seed: number): (n: number) => number {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

function textPositions(doc: ProseNode): number[] {
  const out: number[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock && node.type.name !== "code_block") for (let k = 0; k <= node.content.size; k++) out.push(pos + 1 + k);
    return !node.isTextblock;
  });
  return out;
}

/** One random edit of the kinds a writer makes: typing letters of either direction or digits, deleting, splitting, joining, bold, a picture alone. */
function randomEdit(controller: WritingController, pick: (n: number) => number): Transaction | null {
  const state = controller.view.state;
  const positions = textPositions(state.doc);
  if (positions.length === 0) return null;
  const at = positions[pick(positions.length)]!;
  const tr = state.tr;
  const schema = state.schema;
  switch (pick(8)) {
    case 7: {
      const $at = state.doc.resolve(at);
      return $at.end() > $at.start() ? tr.delete($at.start(), $at.end()) : null;
    }
    case 0:
    case 1:
      return tr.insertText(["a", "ب", "7", " ", "Z"][pick(5)]!, at);
    case 2: {
      const $at = state.doc.resolve(at);
      const end = Math.min($at.end(), at + 1 + pick(4));
      return end > at ? tr.delete(at, end) : null;
    }
    case 3:
      return tr.split(at);
    case 4: {
      const other = positions[pick(positions.length)]!;
      return tr.delete(Math.min(at, other), Math.max(at, other));
    }
    case 5: {
      const $at = state.doc.resolve(at);
      return tr.addMark($at.start(), $at.end(), schema.marks.strong!.create());
    }
    default: {
      const $at = state.doc.resolve(at);
      if ($at.parent.type.name !== "paragraph") return null;
      return tr.replaceWith($at.start(), $at.end(), Fragment.from(schema.nodes.image!.create({ src: "b.png", alt: "" })));
    }
  }
}

describe("what the blocks of the document decide, kept through edits", () => {
  it("matches a fresh reading of the whole document after each of many random edits", async () => {
    for (const seed of [1, 2, 3]) {
      const pick = generator(seed);
      const controller = await openWriting(fake, TEXT);
      const view = controller.view;
      const types = { ordered: view.state.schema.nodes.ordered_list!, bullet: view.state.schema.nodes.bullet_list!, item: view.state.schema.nodes.list_item! };
      for (let step = 0; step < 150; step++) {
        let tr: Transaction | null = null;
        try {
          tr = randomEdit(controller, pick);
        } catch {
          // An edit the schema cannot take (a split where nothing may split) is skipped, as a command would refuse it.
          continue;
        }
        if (!tr) continue;
        view.dispatch(tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(tr.selection.head, tr.doc.content.size)))));
        const doc = view.state.doc;
        expect(neutralDirectionKey.getState(view.state)!.starts, `seed ${seed}, step ${step}`).toEqual(neutralBlocks(doc));
        expect((soloImagesKey.getState(view.state) as unknown as { at: number[] }).at, `seed ${seed}, step ${step}`).toEqual(soloParagraphs(doc));
        expect(fixListOrder(view.state, types), `seed ${seed}, step ${step}`).toBeNull();
        const blank: number[] = [];
        doc.forEach((node, pos, index) => {
          if (index < doc.childCount - 1 && isBlankParagraph(node)) blank.push(pos);
        });
        const lines = blankLinesKey.getState(view.state)!;
        expect(lines.starts, `seed ${seed}, step ${step}`).toEqual(blank);
        expect(lines.decorations.find().map((d) => d.from)).toEqual(blank);
        const $head = view.state.selection.$head;
        const active = activeBlockKey.getState(view.state)!;
        expect(active.decorations.find().map((d) => [d.from, d.to])).toEqual([[$head.before(1), $head.after(1)]]);
      }
    }
  });

  it("numbers an item split off and a list joined, and puts right what a change outside the history left", async () => {
    const controller = await openWriting(fake, TEXT);
    const view = controller.view;
    const labels = () => {
      const out: string[] = [];
      view.state.doc.descendants((node) => {
        if (node.type.name === "list_item" && node.attrs.listType === "ordered") out.push(node.attrs.label as string);
        return !node.isTextblock;
      });
      return out;
    };
    expect(labels()).toEqual(["1.", "2.", "3."]);
    // A new item after "one".
    view.dispatch(view.state.tr.split(blockOf(view.state.doc, "one").inside + 3, 2));
    expect(labels()).toEqual(["1.", "2.", "3.", "4."]);
    // The view's own change (outside the history) removes the first item; typing afterwards numbers the rest.
    const first = blockOf(view.state.doc, "one").pos - 1;
    view.dispatch(view.state.tr.delete(first, first + view.state.doc.nodeAt(first)!.nodeSize).setMeta("addToHistory", false));
    expect(labels()).toEqual(["2.", "3.", "4."]);
    view.dispatch(view.state.tr.insertText("x", blockOf(view.state.doc, "Last").inside));
    expect(labels()).toEqual(["1.", "2.", "3."]);
    // A bullet list whose first item turned ordered becomes an ordered list numbered from one; nothing else changes.
    const heading = view.state.doc.firstChild!;
    const item = blockOf(view.state.doc, "bullet").pos - 1;
    view.dispatch(view.state.tr.setNodeMarkup(item, undefined, { ...view.state.doc.nodeAt(item)!.attrs, listType: "ordered" }));
    expect(view.state.doc.resolve(item).parent.type.name).toBe("ordered_list");
    expect(labels()).toEqual(["1.", "2.", "3.", "1.", "2."]);
    expect(view.state.doc.firstChild).toBe(heading);
  });
});
