/**
 * How tables are laid out in one writing editor: column widths from what the
 * columns hold (or equal widths, or the browser's own layout), sideways
 * scrolling when there is no room, edges dragged by the reader, and cells
 * that draw a `<br>` as a real line break. Widths live in the view until the
 * document closes; nothing here changes the file.
 */
import { DOMSerializer, type Node as ProseNode } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { columnMetric, equalColumnWidths, planColumnWidths, MIN_COLUMN, type ColumnMetric } from "./widths";
import { isCellBreak } from "./commands";
import { firstStrong } from "../typography/direction";


/** The room the table's own left and right borders take beside its columns, in pixels. */
const OUTER_BORDERS = 2;
/** Padding and the share of the borders each cell spends. */
export const CELL_PAD = 25;
/** A column edge can be taken this close to it. */
export const EDGE_GRAB = 4;
/** No drag makes a column narrower than this (about four characters). */
export const MIN_DRAG = 56;
/** The character size before the first measurement. */
const FIRST_CHAR = 8;

/** What each column of a table holds, header first, measured for widths. */
export function tableMetrics(table: ProseNode): ColumnMetric[] {
  const columns: { text: string; images: number }[][] = [];
  table.forEach((row) => {
    row.forEach((cell, _offset, c) => {
      let images = 0;
      cell.descendants((node) => {
        if (node.type.name === "image") images++;
        return true;
      });
      (columns[c] ??= []).push({ text: cell.textContent, images });
    });
  });
  return columns.map((cells) => columnMetric(cells));
}

/** The pixel widths one table gets, or "overflow" to scroll sideways, "keep" to stay as it is, or null for the browser's own layout. */
export function tableWidths(
  metrics: readonly ColumnMetric[], width: number, perChar: number, auto: boolean, dragged: readonly (number | null)[],
): number[] | "overflow" | "keep" | null {
  const count = metrics.length;
  if (count === 0 || width <= 0) return "keep";
  if (count * (MIN_COLUMN * perChar + CELL_PAD) > width) return "overflow";
  const inner = dragged.map((w) => (w === null || w === undefined ? null : Math.max(0, w - CELL_PAD)));
  const available = width - CELL_PAD * count;
  let plan: number[] | null;
  if (auto) {
    plan = planColumnWidths(metrics, available, perChar, inner);
    if (!plan) return "keep";
  } else if (inner.some((w) => w !== null)) {
    plan = equalColumnWidths(count, available, inner);
    if (!plan) return "keep";
  } else return null;
  return plan.map((w) => w + CELL_PAD);
}

let measuring: CanvasRenderingContext2D | null | undefined;

/** One canvas of the window's to measure text with, or null where there is none (tests without a canvas). */
function measuringContext(): CanvasRenderingContext2D | null {
  if (measuring === undefined) {
    try {
      measuring = document.createElement("canvas").getContext("2d");
    } catch {
      measuring = null;
    }
  }
  return measuring;
}

/**
 * The direction a table runs in: that of the first letter of its cells, as
 * the exported page has it. The engine's own `dir="auto"` on the table never
 * reached that letter: it passes over every element with a direction of its
 * own, and each cell's paragraph has one.
 */
export function tableDirection(table: ProseNode): "rtl" | "ltr" | "auto" {
  let found: "rtl" | "ltr" | null = null;
  table.descendants((node) => {
    if (found !== null) return false;
    if (node.isText) found = firstStrong(node.text!);
    return found === null;
  });
  return found ?? "auto";
}

class TableView implements NodeView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  readonly table: HTMLTableElement;
  private readonly colgroup: HTMLTableColElement;
  dragged: (number | null)[] = [];
  node: ProseNode;
  private drag: { edge: number; start: number[]; x: number; line: HTMLElement } | null = null;
  private stopDrag: () => void = () => {};

  constructor(node: ProseNode, private readonly view: EditorView, private readonly layout: TableLayout) {
    this.node = node;
    this.dom = document.createElement("div");
    this.dom.className = "table-scroll";
    this.table = document.createElement("table");
    this.table.dir = tableDirection(node);
    this.colgroup = document.createElement("colgroup");
    this.contentDOM = document.createElement("tbody");
    this.table.append(this.colgroup, this.contentDOM);
    this.dom.append(this.table);
    this.table.addEventListener("mousemove", (event) => this.hover(event));
    this.table.addEventListener("mouseleave", () => {
      if (!this.drag) this.table.style.cursor = "";
    });
    this.table.addEventListener("mousedown", (event) => this.press(event));
    this.table.addEventListener("dblclick", (event) => this.release(event));
    layout.register(this);
  }

  get columns(): number {
    return this.node.firstChild?.childCount ?? 0;
  }

  /** Lays the widths out: the element's width was read by the caller, once per frame for all tables. */
  apply(width: number, perChar: number, auto: boolean): void {
    const metrics = tableMetrics(this.node).map((m) => (m.run ? { ...m, runPixels: this.runWidth(m.run) } : m));
    // The collapsed outer borders lie outside the columns; without their room the box would scroll for a pixel.
    const widths = tableWidths(metrics, width - OUTER_BORDERS, perChar, auto, this.dragged);
    if (widths === "keep") return;
    if (widths === "overflow") {
      this.table.dataset.overflow = "";
      this.setColumns(null);
      return;
    }
    delete this.table.dataset.overflow;
    this.setColumns(widths);
  }

  /** How wide a run of letters is drawn in the table's cells, the header's (bold) face included. */
  private runWidth(run: string): number | undefined {
    const context = measuringContext();
    if (!context) return undefined;
    let widest = 0;
    for (const cell of [this.table.querySelector("th"), this.table.querySelector("td")]) {
      if (!cell) continue;
      const style = getComputedStyle(cell);
      context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      widest = Math.max(widest, context.measureText(run).width);
    }
    return widest > 0 ? Math.ceil(widest) : undefined;
  }

  private setColumns(widths: number[] | null): void {
    if (!widths) {
      this.colgroup.replaceChildren();
      this.table.style.width = "";
      this.table.style.tableLayout = "";
      return;
    }
    const cols = widths.map((w) => {
      const col = document.createElement("col");
      col.style.width = `${w}px`;
      return col;
    });
    this.colgroup.replaceChildren(...cols);
    this.table.style.width = `${widths.reduce((a, b) => a + b, 0)}px`;
    this.table.style.tableLayout = "fixed";
  }

  private rtl(): boolean {
    return getComputedStyle(this.table).direction === "rtl";
  }

  /** The edge (between column i and i + 1) under the pointer, or null. */
  private edgeAt(event: MouseEvent): number | null {
    if (this.columns < 2 || this.table.dataset.overflow !== undefined) return null;
    const row = this.table.querySelector("tr");
    if (!row) return null;
    const cells = [...row.children] as HTMLElement[];
    const rtl = this.rtl();
    for (let i = 0; i < cells.length - 1; i++) {
      const box = cells[i]!.getBoundingClientRect();
      const edge = rtl ? box.left : box.right;
      if (Math.abs(event.clientX - edge) <= EDGE_GRAB) return i;
    }
    return null;
  }

  private hover(event: MouseEvent): void {
    if (this.drag) return;
    this.table.style.cursor = this.edgeAt(event) !== null ? "col-resize" : "";
  }

  private press(event: MouseEvent): void {
    if (event.button !== 0 || this.view.composing) return;
    const edge = this.edgeAt(event);
    if (edge === null) return;
    event.preventDefault();
    event.stopPropagation();
    const row = this.table.querySelector("tr")!;
    const start = ([...row.children] as HTMLElement[]).map((cell) => cell.getBoundingClientRect().width);
    const line = document.createElement("div");
    line.className = "table-resize-line";
    const box = this.table.getBoundingClientRect();
    Object.assign(line.style, { top: `${box.top}px`, height: `${box.height}px`, left: `${event.clientX}px` });
    document.body.append(line);
    this.drag = { edge, start, x: event.clientX, line };
    const move = (e: MouseEvent) => this.move(e);
    const end = () => this.stopDrag();
    document.addEventListener("mousemove", move, true);
    document.addEventListener("mouseup", end, true);
    window.addEventListener("blur", end);
    this.stopDrag = () => {
      document.removeEventListener("mousemove", move, true);
      document.removeEventListener("mouseup", end, true);
      window.removeEventListener("blur", end);
      this.drag?.line.remove();
      this.drag = null;
      this.stopDrag = () => {};
    };
  }

  private move(event: MouseEvent): void {
    const drag = this.drag;
    if (!drag) return;
    const { edge, start } = drag;
    const shift = dragShift(event.clientX - drag.x, this.rtl(), start[edge]!, start[edge + 1]!);
    while (this.dragged.length < this.columns) this.dragged.push(null);
    this.dragged[edge] = start[edge]! + shift;
    this.dragged[edge + 1] = start[edge + 1]! - shift;
    drag.line.style.left = `${drag.x + (this.rtl() ? -shift : shift)}px`;
    this.layout.request(this);
  }

  private release(event: MouseEvent): void {
    const edge = this.edgeAt(event);
    if (edge === null) return;
    event.preventDefault();
    this.dragged[edge] = null;
    this.dragged[edge + 1] = null;
    if (this.dragged.every((w) => w === null)) this.dragged = [];
    this.layout.request(this);
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    if ((node.firstChild?.childCount ?? 0) !== this.columns) this.dragged = [];
    this.node = node;
    const dir = tableDirection(node);
    if (this.table.dir !== dir) this.table.dir = dir;
    this.layout.request(this);
    return true;
  }

  stopEvent(event: Event): boolean {
    if (!(event instanceof MouseEvent)) return false;
    if (this.drag) return true;
    return event.type === "mousedown" || event.type === "dblclick" ? this.edgeAt(event) !== null : false;
  }

  // The column group and the table's own attributes are the view's, not edits.
  ignoreMutation(mutation: MutationRecord | { type: "selection"; target: Node }): boolean {
    if (mutation.type === "selection") return false;
    if (this.colgroup.contains(mutation.target)) return true;
    return mutation.type === "attributes" && (mutation.target === this.table || mutation.target === this.dom);
  }

  destroy(): void {
    this.stopDrag();
    this.layout.forget(this);
  }
}

/** The shift of a dragged edge, negated right to left, bounded so neither neighbour gets narrower than `MIN_DRAG`. */
export function dragShift(dx: number, rtl: boolean, before: number, after: number): number {
  const shift = rtl ? -dx : dx;
  return Math.max(MIN_DRAG - before, Math.min(after - MIN_DRAG, shift));
}

/**
 * The tables of one editor: every table waiting for layout is laid out in one
 * animation frame, with one read of the character size and one read of each
 * table's width before any is changed; one observer of the editor's width.
 */
export class TableLayout {
  auto: boolean;
  private readonly views = new Set<TableView>();
  private readonly waiting = new Set<TableView>();
  private frame = 0;
  private observer: ResizeObserver | null = null;
  private element: HTMLElement | null = null;
  private lastWidth = -1;
  charSize = FIRST_CHAR;

  constructor(auto = true) {
    this.auto = auto;
  }

  /** The node view of `table`. */
  create(node: ProseNode, view: EditorView): NodeView {
    this.watch(view.dom as HTMLElement);
    return new TableView(node, view, this);
  }

  setAuto(on: boolean): void {
    if (on === this.auto) return;
    this.auto = on;
    for (const view of this.views) this.request(view);
  }

  register(view: TableView): void {
    this.views.add(view);
    this.request(view);
  }

  forget(view: TableView): void {
    this.views.delete(view);
    this.waiting.delete(view);
  }

  request(view: TableView): void {
    this.waiting.add(view);
    if (this.frame !== 0 || typeof requestAnimationFrame !== "function") return;
    this.frame = requestAnimationFrame(() => this.run());
  }

  private watch(element: HTMLElement): void {
    if (this.element === element || typeof ResizeObserver !== "function") return;
    this.observer?.disconnect();
    this.element = element;
    this.observer = new ResizeObserver(() => {
      const width = element.clientWidth;
      if (width === this.lastWidth) return;
      this.lastWidth = width;
      for (const view of this.views) this.request(view);
    });
    this.observer.observe(element);
  }

  /** Lays out every waiting table now. */
  run(): void {
    this.frame = 0;
    const views = [...this.waiting].filter((v) => v.dom.isConnected);
    this.waiting.clear();
    if (views.length === 0) return;
    if (this.element) {
      const size = parseFloat(getComputedStyle(this.element).fontSize);
      this.charSize = Number.isFinite(size) && size > 0 ? Math.max(1, size / 2) : this.charSize;
    }
    const widths = views.map((v) => v.dom.clientWidth);
    views.forEach((v, i) => v.apply(widths[i]!, this.charSize, this.auto));
  }

  destroy(): void {
    if (this.frame !== 0) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.observer?.disconnect();
    this.views.clear();
    this.waiting.clear();
  }
}

/** The node view of `html`: a `<br>` in a table cell is a real line break; every other is drawn as the schema draws it. */
export function htmlView(node: ProseNode, _view: EditorView, getPos: () => number | undefined): NodeView {
  const at = getPos();
  const inCell = at !== undefined && inTableCell(_view, at);
  if (inCell && isCellBreak(node)) {
    const br = document.createElement("br");
    br.className = "cell-break";
    return { dom: br, ignoreMutation: () => true };
  }
  const spec = node.type.spec.toDOM!(node);
  const { dom } = DOMSerializer.renderSpec(document, spec);
  return { dom: dom as HTMLElement, ignoreMutation: () => true };
}

function inTableCell(view: EditorView, pos: number): boolean {
  const $pos = view.state.doc.resolve(Math.min(pos, view.state.doc.content.size));
  for (let d = $pos.depth; d > 0; d--) {
    const name = $pos.node(d).type.name;
    if (name === "table_cell" || name === "table_header") return true;
  }
  return false;
}
