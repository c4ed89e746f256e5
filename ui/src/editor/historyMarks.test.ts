import { Text } from "@codemirror/state";
import type { Decoration, DecorationSet } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("../services/bridge", () => ({ request: () => Promise.reject(new Error("no engine")), onMac: () => false }));

import type { BlockStatus, Comparison, ComparisonBlock } from "../services/history";
import type { DocumentInfo } from "../session/documentInfo";
import { sourceHistoryMarks } from "./historySource";
import { WritingPreview } from "./rich/writingPreview";

/** A comparison over the blocks of `text` found by `ranges` (old side), each with its status and lost characters. */
function comparing(text: string, blocks: [string, BlockStatus, [number, number][]?][]): Comparison {
  let cursor = 0;
  const list: ComparisonBlock[] = blocks.map(([piece, status, removed = []]) => {
    const from = text.indexOf(piece, cursor);
    if (from < 0) throw new Error(`no ${piece}`);
    cursor = from + piece.length;
    return { status, oldRange: [from, from + piece.length], newRange: status === "removed" ? null : [0, 0], text: piece, removedChars: removed };
  });
  return { blocks: list, summary: { removed: 0, changed: 0, added: 0, same: 0 } };
}

const label = (count: number) => `Unchanged: ${count}`;

function decorations(set: DecorationSet): { from: number; to: number; spec: Record<string, unknown> }[] {
  const found: { from: number; to: number; spec: Record<string, unknown> }[] = [];
  set.between(0, 1e9, (from, to, value: Decoration) => void found.push({ from, to, spec: value.spec as Record<string, unknown> }));
  return found;
}

describe("sourceHistoryMarks", () => {
  const text = "# Title\n\npara one\nline two\n\nsame one\n\nsame two\n\nsame three\n\nend";
  const comparison = comparing(text, [
    ["# Title", "removed"],
    ["para one\nline two", "changed", [[5, 8]]],
    ["same one", "same"],
    ["same two", "same"],
    ["same three", "same"],
    ["end", "changed", [[0, 99]]],
  ]);

  it("marks every line of a marked block with its class and index, and the lost characters inside", () => {
    const found = decorations(sourceHistoryMarks(Text.of(text.split("\n")), comparison, { restored: [], onlyChanges: false, foldLabel: label }));
    const lines = found.filter((d) => d.from === d.to).map((d) => [d.from, d.spec.class, (d.spec.attributes as Record<string, string>)["data-history-block"]]);
    expect(lines).toEqual([
      [0, "history-removed", "0"],
      [9, "history-changed", "1"],
      [18, "history-changed", "1"],
      [text.indexOf("end"), "history-changed", "5"],
    ]);
    const gone = found.filter((d) => d.spec.class === "history-gone").map((d) => text.slice(d.from, d.to));
    // Offsets past the block are held to it.
    expect(gone).toEqual(["one", "end"]);
  });

  it("stands a run of three unchanged blocks as one line, and draws nothing inside it", () => {
    const doc = Text.of(text.split("\n"));
    const found = decorations(sourceHistoryMarks(doc, comparison, { restored: [], onlyChanges: true, foldLabel: label }));
    const folds = found.filter((d) => d.spec.block);
    expect(folds.map((d) => text.slice(d.from, d.to))).toEqual(["same one\n\nsame two\n\nsame three"]);
    expect(found.filter((d) => d.from > folds[0]!.from && d.from < folds[0]!.to)).toEqual([]);
  });

  it("marks a block put back as restored, which no run folds", () => {
    const start = text.indexOf("same two");
    const found = decorations(sourceHistoryMarks(Text.of(text.split("\n")), comparison, { restored: [start], onlyChanges: true, foldLabel: label }));
    expect(found.filter((d) => d.spec.block)).toEqual([]);
    expect(found.find((d) => d.from === start)?.spec.class).toBe("history-restored");
  });
});

describe("the writing view's marks", () => {
  const text = "# Title\n\n- one\n- two\n- three\n\n> quoted\n\nplain words here\n";
  const info: DocumentInfo = { id: "d1", path: "/notes/a.md", name: "a.md", kind: "markdown", revision: 0, savedRevision: 0 };
  let preview: WritingPreview | null = null;
  afterEach(() => {
    preview?.root.remove();
    preview?.destroy();
    preview = null;
  });

  async function opened(): Promise<WritingPreview> {
    preview = await WritingPreview.create(info, text, (error) => {
      throw error;
    });
    document.body.append(preview.root);
    return preview;
  }

  it("marks one list item of a list, a quote, and the characters a changed item lost", async () => {
    const view = await opened();
    const comparison = comparing(text, [
      ["# Title", "same"],
      ["- one", "same"],
      ["- two", "changed", [[2, 5]]],
      ["- three", "same"],
      ["> quoted", "removed"],
      ["plain words here", "changed", [[6, 11]]],
    ]);
    expect(view.mark(text, comparison, { restored: [], onlyChanges: false, foldLabel: label })).toBe(true);
    const item = view.root.querySelector('[data-history-block="2"]')!;
    expect([item.tagName, item.className.includes("history-changed"), item.textContent]).toEqual(["LI", true, "two"]);
    expect(view.root.querySelector('[data-history-block="4"]')!.tagName).toBe("BLOCKQUOTE");
    expect([...view.root.querySelectorAll(".history-gone")].map((e) => e.textContent)).toEqual(["two", "words"]);
  });

  it("hides a run of unchanged blocks behind one line, down to the list's items", async () => {
    const view = await opened();
    const comparison = comparing(text, [
      ["# Title", "same"],
      ["- one", "same"],
      ["- two", "same"],
      ["- three", "changed", [[2, 7]]],
      ["> quoted", "same"],
      ["plain words here", "same"],
    ]);
    view.mark(text, comparison, { restored: [], onlyChanges: true, foldLabel: label });
    expect([...view.root.querySelectorAll(".history-fold")].map((e) => e.textContent)).toEqual(["Unchanged: 3"]);
    expect([...view.root.querySelectorAll(".history-folded")].map((e) => e.tagName)).toEqual(["H1", "LI", "LI"]);
    expect(view.root.querySelector(".history-changed")!.textContent).toBe("three");
  });

  it("takes a new text as a change, with the old marks gone until the new ones are drawn", async () => {
    const view = await opened();
    view.mark(text, comparing(text, [["# Title", "removed"]]), { restored: [], onlyChanges: false, foldLabel: label });
    const next = text.replace("quoted", "quoted again");
    view.show(next);
    expect(view.holds(next)).toBe(true);
    expect(view.root.querySelector(".history-removed")).toBeNull();
    expect(view.mark(text, comparing(text, [["# Title", "removed"]]), { restored: [], onlyChanges: false, foldLabel: label })).toBe(false);
  });
});
