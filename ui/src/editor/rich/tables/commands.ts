/**
 * What the writer does to tables: make one, paste a grid over one, align,
 * move and insert rows and columns, step with Tab, break a line inside a
 * cell, and the plug-in that keeps every body cell aligned as its header.
 * GFM tables have no spanning cells, so a table here is a plain grid and a
 * change is made by laying the grid out again.
 */
import { Fragment, type Node as ProseNode, type Schema } from "@milkdown/kit/prose/model";
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { CellSelection, goToNextCell } from "@milkdown/kit/prose/tables";
import { LocalizedError } from "../../../services/errors";
import { MAX_CELLS, selectedCells, tableFromGrid, type Grid } from "./grid";

export type Alignment = "left" | "center" | "right";

/** How a line break inside a cell is written: GFM keeps a row on one line. */
export const CELL_BREAK = "<br>";

const CELL_TYPES = new Set(["table_cell", "table_header"]);

/** Whether an inline HTML node is a line break a cell holds. */
export function isCellBreak(node: ProseNode): boolean {
  return node.type.name === "html" && /^<br\s*\/?>$/i.test(String(node.attrs.value ?? ""));
}

/** Whether the caret (or a text selection) is in the text of a table cell. */
export function inCellText(state: EditorState): boolean {
  const { $from, $to } = state.selection;
  if (!(state.selection instanceof TextSelection) || !$from.sameParent($to) || $from.depth < 2) return false;
  return $from.parent.type.name === "paragraph" && CELL_TYPES.has($from.node(-1).type.name);
}

/** A table around the selection as a grid of its cell nodes, with where the selection is in it. */
interface TableAt {
  table: ProseNode;
  /** The position before the table. */
  pos: number;
  cells: ProseNode[][];
  row: number;
  column: number;
  /** The caret's offset inside its cell's paragraph. */
  offset: number;
}

/** The table the selection is in, with the caret's cell; null outside a table or with the table selected whole. */
export function tableAt(state: EditorState): TableAt | null {
  const selection = state.selection;
  const $pos = selection instanceof CellSelection ? selection.$headCell : selection.$head;
  if (selection instanceof NodeSelection) return null;
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (node.type.name !== "table") continue;
    const cells: ProseNode[][] = [];
    node.forEach((row) => {
      const list: ProseNode[] = [];
      row.forEach((cell) => list.push(cell));
      cells.push(list);
    });
    const row = $pos.index(d);
    const column = d + 1 <= $pos.depth ? $pos.index(d + 1) : 0;
    const offset = d + 3 <= $pos.depth ? $pos.pos - $pos.start(d + 3) : 0;
    return { table: node, pos: $pos.before(d), cells, row, column, offset };
  }
  return null;
}

/** The table holding the selection, a table selected whole included: its position and node. */
export function tableAround(state: EditorState): { pos: number; node: ProseNode } | null {
  const selection = state.selection;
  if (selection instanceof NodeSelection && selection.node.type.name === "table") return { pos: selection.from, node: selection.node };
  const $pos = selection.$head;
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === "table") return { pos: $pos.before(d), node: $pos.node(d) };
  return null;
}

/** Whether the caret is in a cell (in a table that is not selected whole). */
export function inCell(state: EditorState): boolean {
  return tableAt(state) !== null;
}

/** A cell of the right kind for its row, keeping its attributes and content. */
function cellFor(schema: Schema, cell: ProseNode, header: boolean): ProseNode {
  const type = header ? schema.nodes.table_header! : schema.nodes.table_cell!;
  return cell.type === type ? cell : type.create(cell.attrs, cell.content, cell.marks);
}

function emptyCell(schema: Schema, header: boolean, alignment: string | null): ProseNode {
  const type = header ? schema.nodes.table_header! : schema.nodes.table_cell!;
  return type.create({ alignment }, schema.nodes.paragraph!.create());
}

/** The table node of a grid of cells, the first row made of header cells. */
function tableOf(schema: Schema, cells: ProseNode[][], attrs: ProseNode["attrs"] | null): ProseNode {
  const rows = cells.map((row, r) =>
    (r === 0 ? schema.nodes.table_header_row! : schema.nodes.table_row!).create(null, row.map((cell) => cellFor(schema, cell, r === 0))),
  );
  return schema.nodes.table!.create(attrs, rows);
}

/** The position inside cell (row, column) of a table placed at `pos`, `offset` into its paragraph (clamped). */
function positionIn(table: ProseNode, pos: number, row: number, column: number, offset = 0): number {
  let at = pos + 1;
  for (let r = 0; r < row; r++) at += table.child(r).nodeSize;
  const rowNode = table.child(row);
  at += 1;
  for (let c = 0; c < column; c++) at += rowNode.child(c).nodeSize;
  const paragraph = rowNode.child(column).firstChild;
  return at + 2 + Math.min(offset, paragraph?.content.size ?? 0);
}

/** Replaces the table with the grid and puts the caret in cell (row, column). */
function relay(state: EditorState, at: TableAt, cells: ProseNode[][], row: number, column: number): Transaction {
  const next = tableOf(state.schema, cells, at.table.attrs);
  const tr = state.tr.replaceWith(at.pos, at.pos + at.table.nodeSize, next);
  tr.setSelection(TextSelection.create(tr.doc, positionIn(next, at.pos, row, column, at.offset)));
  return tr.scrollIntoView();
}

type Dispatch = (tr: Transaction) => void;
export type TableCommand = (state: EditorState, dispatch?: Dispatch) => boolean;

/**
 * A table of empty cells (header cells first, all aligned left) in place of
 * the selection, with the caret in its first cell. Whole numbers only: at
 * least 2 rows and 1 column, at most `MAX_CELLS` cells.
 */
export function insertTable(rows: number, columns: number): TableCommand {
  return (state, dispatch) => {
    if (!Number.isInteger(rows) || !Number.isInteger(columns) || rows < 2 || columns < 1) return false;
    if (rows * columns > MAX_CELLS) throw new LocalizedError("ui.cellLimit");
    const table = tableFromGrid(state.schema, { rows: Array.from({ length: rows }, () => Array.from({ length: columns }, () => null)), alignments: [] });
    if (dispatch) {
      const tr = state.tr.replaceSelectionWith(table);
      const start = tr.mapping.map(state.selection.from, -1);
      const found = findTableFrom(tr.doc, start);
      if (found !== null) tr.setSelection(TextSelection.create(tr.doc, positionIn(table, found, 0, 0)));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

function findTableFrom(doc: ProseNode, from: number): number | null {
  let found: number | null = null;
  doc.nodesBetween(from, doc.content.size, (node, pos) => {
    if (found !== null) return false;
    if (node.type.name === "table") {
      found = pos;
      return false;
    }
    return true;
  });
  return found;
}

/**
 * Pastes a grid: outside a table it replaces the selection as a table;
 * inside one it is laid over the table from the selection's top-left cell,
 * adding rows and widening as needed, and the pasted rectangle is selected.
 * The table is built first, so a grid over the limit fails before the
 * document is touched.
 */
export function pasteCells(grid: Grid): TableCommand {
  return (state, dispatch) => {
    const made = tableFromGrid(state.schema, grid);
    const at = tableAt(state);
    if (!at) {
      if (dispatch) dispatch(state.tr.replaceSelectionWith(made).scrollIntoView());
      return true;
    }
    const selected = selectedCells(state);
    const top = selected?.top ?? at.row;
    const left = selected?.left ?? at.column;
    const height = grid.rows.length;
    const width = Math.max(0, ...grid.rows.map((r) => r.length));
    if (height === 0 || width === 0) return false;
    const schema = state.schema;
    const cells = at.cells.map((row) => [...row]);
    // New columns say nothing of alignment, as a column written `-` does.
    const alignmentOf = (c: number) => (cells[0]![c]?.attrs.alignment as string | null | undefined) ?? null;
    const columns = Math.max(cells[0]!.length, left + width);
    for (const row of cells) while (row.length < columns) row.push(emptyCell(schema, row === cells[0], null));
    while (cells.length < top + height) cells.push(Array.from({ length: columns }, (_, c) => emptyCell(schema, false, alignmentOf(c))));
    for (let r = 0; r < height; r++) {
      for (let c = 0; c < width; c++) {
        const target = cells[top + r]![left + c]!;
        const content = grid.rows[r]![c] ?? null;
        cells[top + r]![left + c] = target.type.create(target.attrs, schema.nodes.paragraph!.create(null, content ?? Fragment.empty));
      }
    }
    if (dispatch) {
      const next = tableOf(schema, cells, at.table.attrs);
      const tr = state.tr.replaceWith(at.pos, at.pos + at.table.nodeSize, next);
      const cellPos = (r: number, c: number) => positionIn(next, at.pos, r, c) - 2;
      const anchor = tr.doc.resolve(cellPos(top, left));
      const head = tr.doc.resolve(cellPos(top + height - 1, left + width - 1));
      tr.setSelection(new CellSelection(anchor, head));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

/** Every cell of the selected columns, header included, takes the alignment. */
export function alignColumns(alignment: Alignment): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at) return false;
    const selected = selectedCells(state);
    const left = selected?.left ?? at.column;
    const right = selected?.right ?? at.column + 1;
    if (dispatch) {
      const tr = state.tr;
      let pos = at.pos + 1;
      at.table.forEach((row) => {
        let cellPos = pos + 1;
        row.forEach((cell, _offset, c) => {
          if (c >= left && c < right && cell.attrs.alignment !== alignment) tr.setNodeMarkup(cellPos, undefined, { ...cell.attrs, alignment });
          cellPos += cell.nodeSize;
        });
        pos += row.nodeSize;
      });
      dispatch(tr);
    }
    return true;
  };
}

/** The caret's row trades places with its neighbour; the header row neither moves nor is displaced. */
export function moveRow(delta: -1 | 1): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at || at.row === 0) return false;
    const target = at.row + delta;
    if (target < 1 || target >= at.cells.length) return false;
    if (dispatch) {
      const cells = at.cells.map((row) => [...row]);
      [cells[at.row], cells[target]] = [cells[target]!, cells[at.row]!];
      dispatch(relay(state, at, cells, target, at.column));
    }
    return true;
  };
}

/** The caret's column trades places with its neighbour, alignment and all. */
export function moveColumn(delta: -1 | 1): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at) return false;
    const target = at.column + delta;
    if (target < 0 || target >= at.cells[0]!.length) return false;
    if (dispatch) {
      const cells = at.cells.map((row) => {
        const next = [...row];
        [next[at.column], next[target]] = [next[target]!, next[at.column]!];
        return next;
      });
      dispatch(relay(state, at, cells, at.row, target));
    }
    return true;
  };
}

/** A row of empty cells above (`side` 0) or below (1) the caret's row; none above the header. */
export function insertRow(side: 0 | 1): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at || (side === 0 && at.row === 0)) return false;
    if (dispatch) {
      const cells = at.cells.map((row) => [...row]);
      const index = at.row + side;
      cells.splice(index, 0, at.cells[0]!.map((header) => emptyCell(state.schema, false, (header.attrs.alignment as string | null) ?? null)));
      dispatch(relay(state, { ...at, offset: 0 }, cells, index, at.column));
    }
    return true;
  };
}

/** A column of empty cells, saying nothing of alignment, before (`side` 0) or after (1) the caret's column. */
export function insertColumn(side: 0 | 1): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at) return false;
    if (dispatch) {
      const index = at.column + side;
      const cells = at.cells.map((row, r) => {
        const next = [...row];
        next.splice(index, 0, emptyCell(state.schema, r === 0, null));
        return next;
      });
      dispatch(relay(state, { ...at, offset: 0 }, cells, at.row, index));
    }
    return true;
  };
}

/**
 * Deletes the caret's row; deleting the header makes the next row the
 * header. A table keeps at least a header and one row, so the last body row
 * is not deleted (deleting the table is a command of its own).
 */
export function deleteRow(): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at || at.cells.length <= 2) return false;
    if (dispatch) {
      const cells = at.cells.filter((_, r) => r !== at.row);
      dispatch(relay(state, { ...at, offset: 0 }, cells, Math.min(at.row, cells.length - 1), at.column));
    }
    return true;
  };
}

/** Deletes the caret's column; the last column is not deleted. */
export function deleteColumn(): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at || at.cells[0]!.length <= 1) return false;
    if (dispatch) {
      const cells = at.cells.map((row) => row.filter((_, c) => c !== at.column));
      dispatch(relay(state, { ...at, offset: 0 }, cells, at.row, Math.min(at.column, cells[0]!.length - 1)));
    }
    return true;
  };
}

/** Deletes the table around the caret, or the table selected whole. */
export function deleteTable(): TableCommand {
  return (state, dispatch) => {
    const around = tableAround(state);
    if (!around) return false;
    if (dispatch) {
      const tr = state.tr.delete(around.pos, around.pos + around.node.nodeSize);
      const near = Math.min(around.pos, tr.doc.content.size);
      tr.setSelection(TextSelection.near(tr.doc.resolve(near)));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

/**
 * Tab goes to the next cell and Shift+Tab to the previous; Tab in the last
 * cell appends a row of empty cells with the last row's cell attributes and
 * puts the caret in its first cell; Shift+Tab in the first cell is taken and
 * does nothing.
 */
export function tableTab(backward: boolean): TableCommand {
  return (state, dispatch) => {
    const at = tableAt(state);
    if (!at) return false;
    const last = at.row === at.cells.length - 1 && at.column === at.cells[at.row]!.length - 1;
    const first = at.row === 0 && at.column === 0;
    if (backward) {
      if (first) return true;
      return goToNextCell(-1)(state, dispatch);
    }
    if (!last) return goToNextCell(1)(state, dispatch);
    if (dispatch) {
      const cells = at.cells.map((row) => [...row]);
      const model = cells[cells.length - 1]!;
      cells.push(model.map((cell) => cell.type.create(cell.attrs, state.schema.nodes.paragraph!.create())));
      dispatch(relay(state, { ...at, offset: 0 }, cells, cells.length - 1, 0));
    }
    return true;
  };
}

/** Shift+Enter in a cell's text: an inline `<br>` in place of the selection. */
export const cellBreak: TableCommand = (state, dispatch) => {
  if (!inCellText(state)) return false;
  const html = state.schema.nodes.html;
  if (!html) return false;
  if (dispatch) dispatch(state.tr.replaceSelectionWith(html.create({ value: CELL_BREAK }), false).scrollIntoView());
  return true;
};

/** Where the transactions changed the final document, as ranges of it. */
export function changedRanges(transactions: readonly Transaction[], doc: ProseNode): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  transactions.forEach((tr, t) => {
    if (!tr.docChanged) return;
    tr.mapping.maps.forEach((map, m) => {
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        let from = newStart;
        let to = newEnd;
        for (let k = m + 1; k < tr.mapping.maps.length; k++) {
          from = tr.mapping.maps[k]!.map(from, -1);
          to = tr.mapping.maps[k]!.map(to, 1);
        }
        for (let later = t + 1; later < transactions.length; later++) {
          from = transactions[later]!.mapping.map(from, -1);
          to = transactions[later]!.mapping.map(to, 1);
        }
        ranges.push({ from: Math.max(0, from), to: Math.min(doc.content.size, to) });
      });
    });
  });
  return ranges;
}

export const keepTableAlignKey = new PluginKey("kavelu-table-align");

/**
 * After every change, each body cell of a table in the changed stretch whose
 * alignment differs from its header cell's takes the header's, in one
 * appended transaction; each table's rows are walked once.
 */
export function keepTableAlign(): Plugin {
  return new Plugin({
    key: keepTableAlignKey,
    appendTransaction(transactions, _old, state) {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      const seen = new Set<number>();
      let tr: Transaction | null = null;
      for (const range of changedRanges(transactions, state.doc)) {
        const from = Math.max(0, range.from - 1);
        const to = Math.min(state.doc.content.size, range.to + 1);
        state.doc.nodesBetween(from, to, (node, pos) => {
          if (node.type.name !== "table") return !node.isTextblock;
          if (seen.has(pos)) return false;
          seen.add(pos);
          const header = node.firstChild;
          if (!header) return false;
          let rowPos = pos + 1 + header.nodeSize;
          for (let r = 1; r < node.childCount; r++) {
            const row = node.child(r);
            let cellPos = rowPos + 1;
            row.forEach((cell, _offset, c) => {
              const wanted = header.maybeChild(c)?.attrs.alignment;
              if (wanted !== undefined && cell.attrs.alignment !== wanted) {
                tr ??= state.tr;
                tr.setNodeMarkup(cellPos, undefined, { ...cell.attrs, alignment: wanted });
              }
              cellPos += cell.nodeSize;
            });
            rowPos += row.nodeSize;
          }
          return false;
        });
      }
      return tr;
    },
  });
}

/** Runs a table command on the view; a refusal with a message goes to `report`. */
export function runTableCommand(view: EditorView, command: TableCommand, report: (error: unknown) => void = () => {}): boolean {
  try {
    const done = command(view.state, (tr) => view.dispatch(tr));
    if (done) view.focus();
    return done;
  } catch (error) {
    report(error);
    return false;
  }
}

/** The table commands of the format list by id: whether each can run now, and what it does. */
export const TABLE_COMMANDS: Readonly<Record<string, { available(state: EditorState): boolean; command: TableCommand }>> = {
  "format.align.left": { available: inCell, command: alignColumns("left") },
  "format.align.center": { available: inCell, command: alignColumns("center") },
  "format.align.right": { available: inCell, command: alignColumns("right") },
  "format.moveRowUp": { available: inCell, command: moveRow(-1) },
  "format.moveRowDown": { available: inCell, command: moveRow(1) },
  "format.moveColumnLeft": { available: inCell, command: moveColumn(-1) },
  "format.moveColumnRight": { available: inCell, command: moveColumn(1) },
  "format.rowBefore": { available: inCell, command: insertRow(0) },
  "format.rowAfter": { available: inCell, command: insertRow(1) },
  "format.columnBefore": { available: inCell, command: insertColumn(0) },
  "format.columnAfter": { available: inCell, command: insertColumn(1) },
  "format.deleteRow": { available: inCell, command: deleteRow() },
  "format.deleteColumn": { available: inCell, command: deleteColumn() },
  "format.deleteTable": { available: (state) => tableAround(state) !== null, command: deleteTable() },
};
