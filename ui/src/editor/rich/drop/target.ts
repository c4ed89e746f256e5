/**
 * The drop target of one writing view: the line that shows where something
 * carried over the text will land, between two top-level blocks, and what a
 * drop of files there becomes. A block carried by its handle uses `carry`,
 * `boundary`, `lineAt` and `leave`; a drag from outside uses `over`, which
 * also walks the pane along near its edges, and `drop`. The blocks are
 * measured once per drag (and again when the document or the text's size
 * changes), in the scroller's content coordinates, so scrolling does not
 * change them and every pointer move is one halving.
 */
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { Selection } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { request } from "../../../services/bridge";
import { LocalizedError } from "../../../services/errors";
import { relativeReference } from "../../links";
import type { MarkdownContext } from "../markdownContext";
import { importImageFile, type ImageAsset } from "../images/insert";
import { MarkdownProjection } from "../projection";
import { boundaryAt, type Extent } from "./boundary";
import { decodeDroppedText, droppedFile, TEXT_LIMIT, unsupportedImage, type DroppedFile } from "./plan";
import { openDropped, registerDropTarget, type DroppedItem } from "./routing";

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

/** At most this many refused names are reported for one drop. */
export const REFUSALS_NAMED = 3;
/** The choice bar hangs this far clear of the line, is counted this tall and keeps this far from the window's edges. */
export const BAR_GAP = 6;
export const BAR_HEIGHT = 30;
export const BAR_MARGIN = 8;

/** What the choice bar asks about a dropped code file. */
export interface DropChoice {
  files: DroppedFile[];
  items: DroppedItem[];
  /** The document position the answer is inserted at. */
  at: number;
  /** Where the bar hangs, in window coordinates. */
  top: number;
  left: number;
  width: number;
  /** Every item has a path, which a link and a tab both need. */
  linkable: boolean;
  /** Some item's bytes exceed `TEXT_LIMIT` (known before reading only for items without a path). */
  tooLarge: boolean;
}

/** What a drop needs of the view it lands in. */
export interface DropHost {
  documentId(): string;
  /** The document's path, or null when never saved. */
  path(): string | null;
  markdown(): MarkdownContext;
  report(error: unknown): void;
  /** Markdown read for a drop, so its blocks are written back as read. */
  adopt?(projection: MarkdownProjection): void;
}

/** A file name in the text of a link: square brackets and backslashes escaped. */
export function linkText(name: string): string {
  return name.replace(/[[\]\\]/g, (c) => `\\${c}`);
}

/** The Markdown of links to dropped files, one paragraph each, relative to the document's folder. */
export function linksMarkdown(documentPath: string | null, items: readonly DroppedItem[]): string {
  return items.filter((item) => item.path).map((item) => `[${linkText(item.name)}](${relativeReference(documentPath, item.path!)})`).join("\n\n");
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
  private unregister: () => void = () => {};
  private readonly observers = new Set<() => void>();
  /** The question asked about a dropped code file, while it is up. */
  choice: DropChoice | null = null;
  /** Opens a Markdown document in a tab of its own; set by the view's host. */
  openDocument: ((path: string) => void) | null = null;

  constructor(readonly view: EditorView, readonly scroller: HTMLElement, private readonly host?: DropHost) {
    window.addEventListener("keydown", this.onEscape, true);
    if (host) this.unregister = registerDropTarget(this);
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
    let y = this.lineTop(index);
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

  /** The line's height in the scroller's content for a boundary: the middle of the gap, the first block's top, the last one's bottom. */
  private lineTop(index: number): number {
    const blocks = this.measure();
    if (blocks.length === 0) return this.columnTop();
    if (index <= 0) return blocks[0]!.top;
    if (index >= blocks.length) return blocks[blocks.length - 1]!.bottom;
    return (blocks[index - 1]!.bottom + blocks[index]!.top) / 2;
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
    this.cancel(false);
    this.disposed = true;
    this.unregister();
    this.observers.clear();
    window.removeEventListener("keydown", this.onEscape, true);
  }

  /** Listens for the choice coming and going; answers the unsubscribe. */
  subscribe(observer: () => void): () => void {
    this.observers.add(observer);
    return () => this.observers.delete(observer);
  }

  private tell(): void {
    for (const observer of [...this.observers]) observer();
  }

  private report(error: unknown): void {
    this.host?.report(error);
  }

  private focusText(): void {
    if (!this.disposed && !this.view.isDestroyed) this.view.focus();
  }

  /**
   * Files let go at window height `y`: pictures are taken in, documents open
   * in tabs, code files bring up the choice bar. A drop that mixes kinds
   * handles the first kind it recognises and names (up to three) what it
   * left alone.
   */
  drop(y: number, items: readonly DroppedItem[]): void {
    const { index, at } = this.boundary(y);
    this.leave();
    this.cancel(false);
    if (items.length === 0 || this.disposed) return;
    const planned = items.map((item) => ({ item, file: droppedFile(item.name) }));
    const kind = (wanted: (file: DroppedFile) => boolean) => planned.filter((entry) => wanted(entry.file));
    const images = kind((f) => f.kind === "image");
    const documents = kind((f) => f.kind === "markdown" || f.kind === "text");
    const code = kind((f) => f.kind === "code");
    const chosen = images.length > 0 ? images : documents.length > 0 ? documents : code;
    const refused = planned.filter((entry) => !chosen.includes(entry));
    for (const entry of refused.slice(0, REFUSALS_NAMED)) {
      this.report(unsupportedImage(entry.item.name)
        ? new LocalizedError("backend.imageFormats")
        : new LocalizedError("ui.dropUnsupported", { name: entry.item.name }));
    }
    if (chosen.length === 0) return;
    if (chosen === images) {
      this.insertLater(at, "ui.imageStale", async () => {
        const assets = await Promise.all(chosen.map(({ item }) => this.importPicture(item)));
        const schema = this.view.state.schema;
        return assets.map((asset) => schema.nodes.paragraph!.create(null, schema.nodes.image!.create({ src: asset.src, alt: asset.name, title: "" })));
      }).catch((error) => this.report(error));
      return;
    }
    if (chosen === documents) {
      const loose: DroppedItem[] = [];
      for (const { item } of chosen) {
        if (item.path && this.openDocument) this.openDocument(item.path);
        else loose.push(item);
      }
      if (loose.length > 0) openDropped(loose);
      return;
    }
    this.ask(index, at, chosen.map((entry) => entry.file), chosen.map((entry) => entry.item));
  }

  private importPicture(item: DroppedItem): Promise<ImageAsset> {
    const id = this.host!.documentId();
    if (item.path) return request<ImageAsset>({ type: "assetImport", id, input: { kind: "file", path: item.path } });
    return importImageFile(id, item.file!);
  }

  /** The line's height in the window for a boundary. */
  private lineInWindow(index: number): number {
    return this.scroller.getBoundingClientRect().top + this.lineTop(index) - this.scroller.scrollTop;
  }

  private ask(index: number, at: number, files: DroppedFile[], items: DroppedItem[]): void {
    const line = this.lineInWindow(index);
    const below = line + BAR_GAP;
    const top = below + BAR_HEIGHT > window.innerHeight - BAR_MARGIN ? Math.max(BAR_MARGIN, line - BAR_GAP - BAR_HEIGHT) : below;
    const column = this.column();
    const box = this.scroller.getBoundingClientRect();
    const start = Math.max(BAR_MARGIN, box.left + column.start);
    this.choice = {
      files,
      items,
      at,
      top,
      left: start,
      width: Math.max(0, column.width),
      linkable: items.every((item) => !!item.path),
      tooLarge: items.some((item) => !item.path && (item.file?.size ?? 0) > TEXT_LIMIT),
    };
    this.tell();
  }

  /** Drops the open choice, telling observers; the text takes the focus unless asked not to. */
  cancel(focus = true): void {
    if (!this.choice) return;
    this.choice = null;
    this.tell();
    if (focus) this.focusText();
  }

  private take(): DropChoice | null {
    const choice = this.choice;
    if (!choice) return null;
    this.choice = null;
    this.tell();
    return choice;
  }

  /** "Link": each file as a Markdown link relative to the document, one paragraph each. */
  asLinks(): void {
    const choice = this.take();
    if (!choice || !this.host) return;
    try {
      const projection = new MarkdownProjection(linksMarkdown(this.host.path(), choice.items) + "\n", this.host.markdown());
      const nodes: ProseNode[] = [];
      projection.doc.forEach((node) => nodes.push(node));
      this.insert(choice.at, nodes);
      this.host.adopt?.(projection);
    } catch (error) {
      this.report(error);
      this.focusText();
    }
  }

  /** "Open": each file with a path in a tab of its own. */
  asTabs(): void {
    const choice = this.take();
    if (!choice) return;
    for (const item of choice.items) if (item.path) this.openDocument?.(item.path);
  }

  /** "Code block": each file's text as a code block fenced with its language. */
  asCode(): void {
    const choice = this.take();
    if (!choice) return;
    this.insertLater(choice.at, "ui.dropStale", async () => {
      const texts = await Promise.all(choice.items.map((item) => this.readText(item)));
      const schema = this.view.state.schema;
      return texts.map((text, i) => {
        const body = text.replace(/\n+$/, "");
        return schema.nodes.code_block!.create({ language: choice.files[i]!.language }, body === "" ? null : schema.text(body));
      });
    }).catch((error) => {
      this.report(error);
      this.focusText();
    });
  }

  private async readText(item: DroppedItem): Promise<string> {
    if (item.path) return request<string>({ type: "readText", path: item.path });
    if (item.file && item.file.size > TEXT_LIMIT) throw new LocalizedError("ui.dropTooLarge");
    return decodeDroppedText(new Uint8Array(await item.file!.arrayBuffer()));
  }

  /**
   * Inserts blocks at `at` as one undo step: a document that is only the
   * empty paragraph it starts as is replaced whole. The caret goes after
   * what went in, and the text takes the focus.
   */
  insert(at: number, nodes: readonly ProseNode[]): void {
    if (nodes.length === 0 || this.disposed) return;
    const state = this.view.state;
    const doc = state.doc;
    const tr = closeHistory(state.tr);
    const empty = doc.childCount === 1 && doc.firstChild!.type.name === "paragraph" && doc.firstChild!.content.size === 0;
    let end: number;
    if (empty) {
      tr.replaceWith(0, doc.content.size, nodes);
      end = tr.doc.content.size;
    } else {
      const place = Math.min(at, doc.content.size);
      tr.insert(place, nodes);
      end = tr.mapping.map(place, 1);
    }
    tr.setSelection(Selection.near(tr.doc.resolve(Math.min(end, tr.doc.content.size)), -1));
    this.view.dispatch(tr.scrollIntoView());
    this.focusText();
  }

  /**
   * Builds blocks (reading takes a moment) and inserts them at `at`, unless
   * the view has gone (nothing) or the document changed meanwhile (the stale
   * message is raised; nothing is written into a changed document).
   */
  async insertLater(at: number, stale: string, build: () => Promise<readonly ProseNode[]>): Promise<void> {
    const noted = this.view.state.doc;
    const nodes = await build();
    if (nodes.length === 0 || this.disposed || this.view.isDestroyed) return;
    if (!this.view.state.doc.eq(noted)) throw new LocalizedError(stale);
    this.insert(at, nodes);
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
