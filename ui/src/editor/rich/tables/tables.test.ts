import { afterEach, describe, expect, it, vi } from "vitest";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { FakeEngine } from "../../../../test/fakeEngine";

const engine = vi.hoisted(() => ({ current: null as unknown as { request: (req: never) => Promise<unknown> } }));
vi.mock("../../../services/bridge", async (original) => ({
  ...(await original<object>()),
  request: (req: never) => engine.current.request(req),
}));

import { after, closeWriting, markdown, openWriting, press, select } from "../testWriting";
import { looksLikeTsv, parseTsv, selectedTsv, tsvGrid } from "./grid";
import { alignColumns, insertTable, moveColumn, moveRow, pasteCells, runTableCommand, TABLE_COMMANDS } from "./commands";

afterEach(closeWriting);

async function open(text: string) {
  const fake = new FakeEngine();
  engine.current = fake;
  return openWriting(fake, text);
}

const TABLE = "Intro.\n\n| a | b |\n| - | :-: |\n| 1 | 2 |\n| 3 | 4 |\n\nAfter.\n";

describe("tab-separated text", () => {
  it.each([
    ["a\tb\nc\td\n", [["a", "b"], ["c", "d"]]],
    ["a\tb\r\nc\td", [["a", "b"], ["c", "d"]]],
    ['"x\ty"\tz\n"say ""hi"""\t\n', [["x\ty", "z"], ['say "hi"', ""]]],
    ['"two\nlines"\tb\nc\td', [["two\nlines", "b"], ["c", "d"]]],
  ])("reads %j", (text, rows) => {
    expect(parseTsv(text)).toEqual(rows);
  });

  it.each([
    ["a\tb\nc\td", true],
    ["a\tb", false],
    ["\tindented\n\tcode", false],
    ["a\tb\n\t\nc\td", false],
    ["a\tb\nc", false],
    ["```\na\tb\nc\td\n```", false],
    ["\ta\nx\tb", true],
  ])("%j looks like a grid: %s", (text, grid) => {
    expect(looksLikeTsv(text)).toBe(grid);
  });
});

describe("table commands", () => {
  it("lays a pasted 2 × 3 grid over a table from the caret's cell, extends it past its end and selects the pasted cells", async () => {
    const view = await open(TABLE);
    select(view, after(view, "3") - 1);
    expect(pasteCells(tsvGrid(view.view.state.schema, "x\ty\tz\nu\tv\tw"))(view.view.state, (tr) => view.view.dispatch(tr))).toBe(true);
    const selection = view.view.state.selection;
    expect(selection).toBeInstanceOf(CellSelection);
    expect(selectedTsv(view.view.state)).toBe("x\ty\tz\nu\tv\tw");
    expect(markdown(view)).toBe("Intro.\n\n| a |  b  |   |\n| - | :-: | - |\n| 1 |  2  |   |\n| x |  y  | z |\n| u |  v  | w |\n\nAfter.\n");
  });

  it("refuses a grid over 3,000 cells before the document is touched", async () => {
    const view = await open(TABLE);
    const reported: unknown[] = [];
    const wide = Array.from({ length: 2 }, () => Array(1501).fill("c").join("\t")).join("\n");
    expect(runTableCommand(view.view, pasteCells(tsvGrid(view.view.state.schema, wide)), (e) => reported.push(e))).toBe(false);
    expect(runTableCommand(view.view, insertTable(2, 1501), (e) => reported.push(e))).toBe(false);
    expect(reported.map((e) => (e as { key?: string }).key)).toEqual(["ui.cellLimit", "ui.cellLimit"]);
    expect(markdown(view)).toBe(TABLE);
  });

  it("adds a row with Tab in the last cell, does nothing with Shift+Tab in the first, and steps between cells", async () => {
    const view = await open(TABLE);
    select(view, after(view, "4"));
    expect(press(view, "Tab")).toBe(true);
    expect(view.view.state.selection.$from.parent.textContent).toBe("");
    expect(markdown(view)).toBe("Intro.\n\n| a |  b  |\n| - | :-: |\n| 1 |  2  |\n| 3 |  4  |\n|   |     |\n\nAfter.\n");
    select(view, after(view, "a"));
    const before = view.view.state.doc;
    expect(press(view, "Tab", { shift: true })).toBe(true);
    expect(view.view.state.doc.eq(before)).toBe(true);
    expect(press(view, "Tab")).toBe(true);
    expect(view.view.state.doc.textBetween(view.view.state.selection.from, view.view.state.selection.to)).toBe("b");
  });

  it("writes Shift+Enter in a cell as <br>, which the cell draws as a line break", async () => {
    const view = await open(TABLE);
    select(view, after(view, "1"));
    expect(press(view, "Enter", { shift: true })).toBe(true);
    expect(markdown(view)).toMatch(/\n\| 1<br> \| +2 +\|\n/);
    expect(view.root.querySelector("td br.cell-break")).not.toBeNull();
  });

  it("moves rows and columns with the caret, never the header row, and aligns whole columns", async () => {
    const view = await open(TABLE);
    select(view, after(view, "3"));
    expect(runTableCommand(view.view, moveRow(-1))).toBe(true);
    expect(runTableCommand(view.view, moveRow(-1))).toBe(false);
    expect(runTableCommand(view.view, moveColumn(1))).toBe(true);
    expect(view.view.state.selection.$from.parent.textContent).toBe("3");
    expect(runTableCommand(view.view, alignColumns("right"))).toBe(true);
    expect(markdown(view)).toBe("Intro.\n\n|  b  |  a |\n| :-: | -: |\n|  4  |  3 |\n|  2  |  1 |\n\nAfter.\n");
    select(view, after(view, "Intro"));
    expect(TABLE_COMMANDS["format.align.left"]!.available(view.view.state)).toBe(false);
  });

  it("keeps every body cell aligned as its header after an edit", async () => {
    const view = await open(TABLE);
    const tr = view.view.state.tr;
    view.view.state.doc.descendants((node, pos) => {
      if (node.type.name === "table_cell" && node.textContent === "4") tr.setNodeMarkup(pos, undefined, { ...node.attrs, alignment: "right" });
    });
    view.view.dispatch(tr);
    const cell = (text: string) => {
      let alignment = "";
      view.view.state.doc.descendants((node) => {
        if (node.type.name === "table_cell" && node.textContent === text) alignment = node.attrs.alignment as string;
      });
      return alignment;
    };
    expect(cell("4")).toBe("center");
  });
});

describe("a table's direction", () => {
  it.each([
    ["an Arabic table", "| الاسم | 1 |\n| - | -: |\n| أحمد | 2 |\n", "rtl", ["start", "right"]],
    ["an English table in an Arabic document", "فقرة.\n\n| 1 | name |\n| - | - |\n| 2 | x |\n", "ltr", ["start", "start"]],
    ["a table of figures alone", "| 1 | 2 |\n| :- | - |\n| 3 | 4 |\n", "auto", ["left", "start"]],
  ])("%s runs as its first letter, its unaligned cells from the reading side", async (_name, text, dir, aligned) => {
    const controller = await open(text);
    const table = controller.view.dom.querySelector("table")!;
    expect(table.getAttribute("dir")).toBe(dir);
    expect([...table.querySelectorAll("tr:first-child > th")].map((cell) => (cell as HTMLElement).style.textAlign)).toEqual(aligned);
    expect([...table.querySelectorAll("tr:last-child > td")].map((cell) => (cell as HTMLElement).style.textAlign)).toEqual(aligned);
  });
});

describe("the table bar's commands", () => {
  it("are in the format list with scope table only while the caret is in a table, and run there", async () => {
    const { registerRichCommands } = await import("../richCommands");
    const { buildFormatCommands } = await import("../formatCommands");
    registerRichCommands();
    const view = await open(TABLE);
    const options = { path: null, openDialog: () => {}, openDocument: () => {} };
    const tableIds = Object.keys(TABLE_COMMANDS);
    const listed = () => buildFormatCommands(view, options).filter((c) => c.scope === "table");
    select(view, after(view, "Intro"));
    expect(listed().map((c) => c.id).sort()).toEqual([...tableIds].sort());
    expect(listed().every((c) => c.disabled)).toBe(true);
    select(view, after(view, "3"));
    expect(listed().filter((c) => c.disabled)).toEqual([]);
    listed().find((c) => c.id === "format.rowAfter")!.run();
    listed().find((c) => c.id === "format.align.right")!.run();
    expect(markdown(view)).toBe("Intro.\n\n|  a |  b  |\n| -: | :-: |\n|  1 |  2  |\n|  3 |  4  |\n|    |     |\n\nAfter.\n");
  });
});
