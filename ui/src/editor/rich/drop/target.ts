/**
 * The drop target of one writing view: the line that shows where something
 * carried over the text will land, between two top-level blocks. A block
 * carried by its handle uses `carry`, `boundary`, `lineAt` and `leave`; a
 * drag from outside uses `over`, which also walks the pane along near its
 * edges. The blocks are measured once per drag (and again when the document
 * or the text's size changes), in the scroller's content coordinates, so
 * scrolling does not change them and every pointer move is one halving.
 */
import type { EditorView } from "@milkdown/kit/prose/view";
import { boundaryAt, type Extent } from "./boundary";

/** Within this far of the pane's top or bottom a drag scrolls it, this much a frame. */
export const DROP_EDGE = 40;
export const DROP_STEP = 10;
/** A line off screen is pinned this far inside the pane. */
export const PIN_INSET = 2;
/** Class of the landing line. */
export const DROP_LINE = "drop-line";

/** A block as measured: its extent in content coordinates and where it starts in the document. */
export interface MeasuredBlock extends Extent {
  pos: number;
}

/** A boundary between blocks and the document position something let go there is inserted at. */
export interface Boundary {
  index: number;
  at: number;
}

/**
 * Every top-level block's top and bottom, counted from the top of the
 * scroller's content, with its start position. A block with no box of its
 * own sits where the one before it ended, so the list stays in order.
 */
export function measureBlocks(view: EditorView, scroller: HTMLElement): MeasuredBlock[] {
  const origin = scroller.getBoundingClientRect().top - scroller.scrollTop;
  const blocks: MeasuredBlock[] = [];
  let floor = 0;
  view.state.doc.forEach((_node, pos) => {
    const dom = view.nodeDOM(pos);
    let top = floor;
    let bottom = floor;
    if (dom instanceof HTMLElement) {
      const rect = dom.getBoundingClientRect();
      if (rect.height > 0) {
        top = Math.max(floor, rect.top - origin, 0);
        bottom = Math.max(top, rect.bottom - origin);
      }
    }
    blocks.push({ top, bottom, pos });
    floor = bottom;
  });
  return blocks;
}

export class DropTarget {
  private blocks: MeasuredBlock[] | null = null;
  private measuredDoc: unknown = null;
  private carried: number | null = null;
  private line: HTMLElement | null = null;
  private pointer: number | null = null;
  private frame = 0;
  private resize: ResizeObserver | null = null;
  private readonly onResize = () => {
    this.blocks = null;
  };
  private readonly onEscape = (event: KeyboardEvent) => {
    if (event.key === "Escape") this.leave();
  };
  private disposed = false;

  constructor(readonly view: EditorView, readonly scroller: HTMLElement) {
    window.addEventListener("keydown", this.onEscape, true);
  }

  /** Whether the target can take a drop now: on screen and editable. */
  get live(): boolean {
    return !this.disposed && this.scroller.isConnected && this.scroller.clientHeight > 0 && this.view.editable;
  }

  /** The scroller's box in window coordinates. */
  box(): DOMRect {
    return this.scroller.getBoundingClientRect();
  }

  /** Which child is being carried (folded in place), or none; the blocks are measured again with it so. */
  carry(index: number | null): void {
    this.carried = index;
    this.blocks = null;
  }

  /** The boundary under window height `y`, and where a block let go there is inserted. */
  boundary(y: number): Boundary {
    const blocks = this.measure();
    const top = this.scroller.scrollTop;
    const content = y - this.scroller.getBoundingClientRect().top + top;
    const index = boundaryAt(blocks, content, {
      skip: this.carried ?? undefined,
      view: { top, bottom: top + this.scroller.clientHeight },
    });
    const doc = this.view.state.doc;
    const at = index < blocks.length ? blocks[index]!.pos : doc.content.size;
    return { index, at };
  }

  /** A pointer dragging over the target at window height `y`: the line follows once a frame, walking the pane near its edges. */
  over(y: number): void {
    this.pointer = y;
    if (this.frame === 0) this.frame = requestAnimationFrame(() => this.paint());
  }

  private paint(): void {
    this.frame = 0;
    if (this.pointer === null || this.disposed) return;
    const box = this.box();
    const limit = this.scroller.scrollHeight - this.scroller.clientHeight;
    let step = 0;
    if (this.pointer < box.top + DROP_EDGE && this.scroller.scrollTop > 0) step = -DROP_STEP;
    else if (this.pointer > box.bottom - DROP_EDGE && this.scroller.scrollTop < limit) step = DROP_STEP;
    if (step !== 0) this.scroller.scrollTop += step;
    this.lineAt(this.boundary(this.pointer).index);
    if (step !== 0) this.frame = requestAnimationFrame(() => this.paint());
  }

  /** Draws the landing line at a boundary, or removes it for none. */
  lineAt(index: number | null): void {
    if (index === null || this.disposed) {
      this.line?.remove();
      this.line = null;
      return;
    }
    const blocks = this.measure();
    let y: number;
    if (blocks.length === 0) y = this.columnTop();
    else if (index <= 0) y = blocks[0]!.top;
    else if (index >= blocks.length) y = blocks[blocks.length - 1]!.bottom;
    else y = (blocks[index - 1]!.bottom + blocks[index]!.top) / 2;
    const top = this.scroller.scrollTop;
    const bottom = top + this.scroller.clientHeight;
    let pinned: "top" | "bottom" | null = null;
    if (y < top) {
      y = top + PIN_INSET;
      pinned = "top";
    } else if (y > bottom) {
      y = bottom - PIN_INSET;
      pinned = "bottom";
    }
    if (!this.line) {
      this.line = document.createElement("div");
      this.line.className = DROP_LINE;
      this.line.setAttribute("aria-hidden", "true");
      this.scroller.append(this.line);
    }
    const column = this.column();
    this.line.style.top = `${y}px`;
    this.line.style.insetInlineStart = `${column.start}px`;
    this.line.style.width = `${column.width}px`;
    if (pinned) this.line.dataset.pinned = pinned;
    else delete this.line.dataset.pinned;
  }

  /** The drag left: the line goes, the measurement and its observers are let go, the carried block is forgotten. */
  leave(): void {
    this.pointer = null;
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.lineAt(null);
    this.carried = null;
    this.blocks = null;
    this.resize?.disconnect();
    this.resize = null;
    window.removeEventListener("resize", this.onResize);
  }

  destroy(): void {
    this.leave();
    this.disposed = true;
    window.removeEventListener("keydown", this.onEscape, true);
  }

  private measure(): MeasuredBlock[] {
    const doc = this.view.state.doc;
    if (this.blocks && this.measuredDoc === doc) return this.blocks;
    this.blocks = measureBlocks(this.view, this.scroller);
    this.measuredDoc = doc;
    if (!this.resize && typeof ResizeObserver !== "undefined") {
      this.resize = new ResizeObserver(this.onResize);
      this.resize.observe(this.view.dom);
      window.addEventListener("resize", this.onResize);
    }
    return this.blocks;
  }

  // The text column: where it starts (inline-start, in the scroller) and how wide it is.
  private column(): { start: number; width: number } {
    const dom = this.view.dom as HTMLElement;
    const rect = dom.getBoundingClientRect();
    const outer = this.scroller.getBoundingClientRect();
    const style = getComputedStyle(dom);
    const padStart = parseFloat(style.paddingInlineStart || style.paddingLeft) || 0;
    const padEnd = parseFloat(style.paddingInlineEnd || style.paddingRight) || 0;
    const rtl = style.direction === "rtl";
    const start = rtl ? outer.right - rect.right + padStart : rect.left - outer.left + padStart;
    return { start, width: Math.max(0, rect.width - padStart - padEnd) };
  }

  private columnTop(): number {
    const dom = this.view.dom as HTMLElement;
    const style = getComputedStyle(dom);
    return dom.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top + this.scroller.scrollTop + (parseFloat(style.paddingTop) || 0);
  }
}
