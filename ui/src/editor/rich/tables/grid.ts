/**
 * Grids of cells: tab-separated text read and written the way spreadsheets
 * put it on the clipboard, a grid made into a table node, and the selected
 * rectangle of cells read back.
 */
import { Fragment, type Node as ProseNode, type Schema, type Slice } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import { CellSelection, TableMap } from "@milkdown/kit/prose/tables";
import { LocalizedError } from "../../../services/errors";

/** The most cells a table made or pasted at once may have. */
export const MAX_CELLS = 3000;

/** A grid cell: its content (inline nodes of one paragraph), or null for an empty cell. */
export type GridCell = Fragment | null;
/** Rows of cells, and the alignment of each column where the grid came from a table. */
export interface Grid {
  rows: GridCell[][];
  alignments: string[];
}

/**
 * Rows of cell texts: a double quote at a cell's start, or inside a quoted
 * cell, toggles quoting (two inside quotes are one); outside quotes a tab
 * ends a cell and a line break (LF, CR or CR LF) a row. A last row of one
 * empty cell (the text's final line break) is dropped.
 */
export function parseTsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let fresh = true;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          i++;
        } else quoted = false;
      } else cell += c;
      continue;
    }
    if (c === '"' && fresh) {
      quoted = true;
      fresh = false;
      continue;
    }
    if (c === "\t") {
      row.push(cell);
      cell = "";
      fresh = true;
      continue;
    }
    if (c === "\n" || c === "\r") {
      if (c === "\r" && text[i + 1] === "\n") i++;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      fresh = true;
      continue;
    }
    cell += c;
    fresh = false;
  }
  row.push(cell);
  rows.push(row);
  const last = rows[rows.length - 1]!;
  if (rows.length > 0 && last.length === 1 && last[0] === "") rows.pop();
  return rows;
}

const FENCE_LINE = /^ {0,3}(?:`{3,}|~{3,})/m;

/**
 * Whether pasted text is a grid: at least two rows and two columns, every row
 * as wide with a non-blank cell, and some row whose first cell is not blank (a
 * tab starting every line is indentation). Never text with a code fence.
 */
export function looksLikeTsv(text: string): boolean {
  if (!text.includes("\t") || FENCE_LINE.test(text)) return false;
  const rows = parseTsv(text);
  if (rows.length < 2) return false;
  const width = rows[0]!.length;
  if (width < 2) return false;
  for (const row of rows) {
    if (row.length !== width || row.every((cell) => cell.trim() === "")) return false;
  }
  return rows.some((row) => row[0]!.trim() !== "");
}

/** The grid of tab-separated text: each cell a paragraph of its text, line breaks inside a cell read as blanks. */
export function tsvGrid(schema: Schema, text: string): Grid {
  const rows = parseTsv(text).map((row) =>
    row.map((cell) => {
      const flat = cell.replace(/\r\n?|\n/g, " ");
      return flat === "" ? null : Fragment.from(schema.text(flat));
    }),
  );
  return { rows, alignments: [] };
}

/**
 * A table of the grid: as wide as its longest row, at least two rows, the
 * first row header cells; each cell takes the alignment of the first row's
 * cell in its column. More than `MAX_CELLS` fails with "ui.cellLimit".
 */
export function tableFromGrid(schema: Schema, grid: Grid): ProseNode {
  const { rows: cellsOf, alignments } = grid;
  const width = Math.max(1, ...cellsOf.map((row) => row.length));
  const height = Math.max(2, cellsOf.length);
  if (width * height > MAX_CELLS) throw new LocalizedError("ui.cellLimit");
  const nodes = schema.nodes;
  const rows: ProseNode[] = [];
  for (let r = 0; r < height; r++) {
    const cells: ProseNode[] = [];
    for (let c = 0; c < width; c++) {
      const content = cellsOf[r]?.[c] ?? null;
      const paragraph = nodes.paragraph!.create(null, content ?? undefined);
      const type = r === 0 ? nodes.table_header! : nodes.table_cell!;
      cells.push(type.create({ alignment: alignments[c] ?? "left" }, paragraph));
    }
    rows.push((r === 0 ? nodes.table_header_row! : nodes.table_row!).create(null, cells));
  }
  return nodes.table!.create(null, rows);
}

/** The rows of cells of a slice that is exactly one table, or null (a mixed paste keeps its headings and paragraphs). */
export function sliceGrid(slice: Slice): Grid | null {
  if (slice.content.childCount !== 1) return null;
  const table = slice.content.firstChild!;
  if (table.type.name !== "table") return null;
  const grid: Grid = { rows: [], alignments: [] };
  table.forEach((row, _offset, index) => {
    const cells: GridCell[] = [];
    row.forEach((cell) => {
      const paragraph = cell.firstChild;
      cells.push(paragraph && paragraph.content.size > 0 ? paragraph.content : null);
      if (index === 0) grid.alignments.push(String(cell.attrs.alignment ?? "left"));
    });
    grid.rows.push(cells);
  });
  return grid;
}

/** The rows and columns a cell selection covers, with its table, or null for any other selection. */
export function selectedCells(state: EditorState): { table: ProseNode; tableStart: number; top: number; bottom: number; left: number; right: number } | null {
  const selection = state.selection;
  if (!(selection instanceof CellSelection)) return null;
  const $cell = selection.$anchorCell;
  const table = $cell.node(-1);
  const tableStart = $cell.start(-1);
  const rect = TableMap.get(table).rectBetween(selection.$anchorCell.pos - tableStart, selection.$headCell.pos - tableStart);
  return { table, tableStart, ...rect };
}

function quoted(text: string): string {
  return /[\t\n"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The selected rectangle as tab-separated text, row by row, or null when no cells are selected. */
export function selectedTsv(state: EditorState): string | null {
  const cells = selectedCells(state);
  if (!cells) return null;
  const map = TableMap.get(cells.table);
  const lines: string[] = [];
  for (let r = cells.top; r < cells.bottom; r++) {
    const row: string[] = [];
    for (let c = cells.left; c < cells.right; c++) {
      const cell = cells.table.nodeAt(map.map[r * map.width + c]!)!;
      const blocks: string[] = [];
      cell.forEach((block) => blocks.push(block.textContent));
      row.push(quoted(blocks.join("\n")));
    }
    lines.push(row.join("\t"));
  }
  return lines.join("\n");
}
