/**
 * The handle cluster of a top-level table or code block, just off its top
 * corner: a handle to take hold of the whole block (click to select it, drag
 * to move it between two top-level blocks), a copy button, and for a table
 * with the caret in it the table bar. An overlay placed from the block's
 * rectangle, never part of the block: the editor owns every element inside
 * the writing view, and the cluster must stand outside the block. It stays
 * at the top of whatever part of the block is on screen.
 */
import { useEffect, useRef, useState } from "react";
import type { Node as ProseNode } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Command } from "../../../commands/command";
import { useDismiss } from "../../../components/dismiss";
import { t } from "../../../i18n/translate";
import { writeClipboardHtml, writeClipboardText } from "../../../services/bridge";
import { chromeBottom } from "../../find/FindPanel";
import { barCommands, CopyButton, FormatToolbar } from "../bars/FormatToolbar";
import type { WritingHost } from "../host";
import { sliceClipboard } from "../copy/flavours";
import { markCarried } from "../drop/carried";
import { holdDragging, isDragging, watchDragging } from "../drop/dragging";
import type { DropTarget } from "../drop/target";
import { dropIndex, edgeWalker, placeHandles, type Box } from "../tables/handlePlan";

/** The cluster's size, its distance from the block and from the pane's edges. */
export const CLUSTER = { width: 48, height: 24 };
export const CLUSTER_GAP = 6;
/** The room a table bar's button takes in a row, for the guess before the row is measured. */
const ROW_BUTTON = 26;
export const FOLDED_WIDTH = 24;
export const PANE_INSET = 10;
/** A press becomes a drag after this much travel. */
export const DRAG_TRAVEL = 4;
/** Where the chip that names a carried block hangs from the pointer. */
export const CHIP_OFFSET = { x: 14, y: 10 };

export type HandleKind = "table" | "code_block";

const KINDS: Record<string, HandleKind> = { table: "table", code_block: "code_block" };
const HOVERED = "table, pre, .rendered-block";

/** The block the cluster stands on: its kind, start, child index and whether the caret owns it. */
interface Target {
  kind: HandleKind;
  pos: number;
  index: number;
  owns: boolean;
}

interface Placement extends Target {
  top: number;
  left: number;
  inside: boolean;
  rtl: boolean;
  /** The room's sides: an unfolded cluster wider than its place is pushed back inside them. */
  roomLeft: number;
  roomRight: number;
}

/** What a carried block's folded face says about its size. */
export function dragBadge(node: ProseNode): string {
  if (node.type.name === "table") {
    return t("ui.dragBadgeTable", { rows: node.childCount, columns: node.firstChild?.childCount ?? 0 });
  }
  const count = node.textContent.split("\n").length;
  const language = String(node.attrs.language ?? "");
  return language ? t("ui.dragBadgeCode", { count, language }) : t("ui.dragBadgeLines", { count });
}

/** The top-level block of a known kind at child `index`, or none. */
function targetAt(view: EditorView, index: number): Omit<Target, "owns"> | null {
  const doc = view.state.doc;
  if (index < 0 || index >= doc.childCount) return null;
  const kind = KINDS[doc.child(index).type.name];
  if (!kind) return null;
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return { kind, pos, index };
}

/** The element the cluster is placed from: the table itself, the `pre`, or a drawn block. */
function blockElement(view: EditorView, target: Target): HTMLElement | null {
  const dom = view.nodeDOM(target.pos);
  if (!(dom instanceof HTMLElement)) return null;
  if (target.kind === "table") return dom.tagName === "TABLE" ? dom : dom.querySelector("table") ?? dom;
  return dom;
}

/** The top-level block whose element is the outermost block element around `element`, or none. */
function hoveredTarget(view: EditorView, element: Element | null): Omit<Target, "owns"> | null {
  let match: Element | null = null;
  for (let at = element; at && at !== view.dom; at = at.parentElement) if (at.matches(HOVERED)) match = at;
  if (!match || !view.dom.contains(match)) return null;
  let pos: number;
  try {
    pos = view.posAtDOM(match, 0);
  } catch {
    return null;
  }
  const $pos = view.state.doc.resolve(Math.min(pos, view.state.doc.content.size));
  // Only a block that is itself top-level: a table inside a list item belongs to the list.
  const target = targetAt(view, $pos.index(0));
  if (!target) return null;
  const dom = view.nodeDOM(target.pos);
  if (!(dom instanceof HTMLElement) || !dom.contains(match)) return null;
  if (target.kind === "table" && match.tagName !== "TABLE") return null;
  return target;
}

/** The top-level block of a known kind that holds the caret, or none. */
function caretTarget(view: EditorView): Omit<Target, "owns"> | null {
  const { from, to } = view.state.selection;
  const doc = view.state.doc;
  let pos = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const node = doc.child(i);
    const end = pos + node.nodeSize;
    if (pos <= from && end >= to && KINDS[node.type.name]) return { kind: KINDS[node.type.name]!, pos, index: i };
    if (pos > to) break;
    pos = end;
  }
  return null;
}

/** The lower edge of the immersive toggle in the window's corner, 0 without one. */
function immersiveToggleBottom(): number {
  const toggle = document.querySelector<HTMLElement>(".immersive-toggle");
  return toggle ? toggle.getBoundingClientRect().bottom : 0;
}

/**
 * Calls `changed` whenever the pane's find panel comes, goes or changes its
 * height (its status line comes and goes), none of which the cluster hears of
 * otherwise; answers a way to stop.
 */
function watchFindPanel(container: Element | null, changed: () => void): () => void {
  if (!container || typeof MutationObserver !== "function" || typeof ResizeObserver !== "function") return () => {};
  const sizes = new ResizeObserver(changed);
  let watched: Element | null = null;
  const follow = () => {
    const panel = container.querySelector(":scope > .find-panel");
    if (panel === watched) return;
    if (watched) sizes.unobserve(watched);
    if (panel) sizes.observe(panel);
    watched = panel;
    changed();
  };
  const children = new MutationObserver(follow);
  children.observe(container, { childList: true });
  follow();
  return () => {
    children.disconnect();
    sizes.disconnect();
  };
}

/** The lower edge of the pane's open find panel, 0 without one: while it is open the top of the pane is the panel's. */
function findPanelBottom(scroller: HTMLElement): number {
  const panel = scroller.closest(".writing-container")?.querySelector<HTMLElement>(":scope > .find-panel");
  return panel ? panel.getBoundingClientRect().bottom : 0;
}

/** The room the cluster may stand in: the pane less the shell's bars and the navigation strip, inset from every side. */
function room(scroller: HTMLElement, covered: number): Box {
  const box = scroller.getBoundingClientRect();
  let { left, right } = box;
  const top = Math.max(box.top, covered);
  const strip = scroller.parentElement?.querySelector<HTMLElement>(".navigation-strip");
  if (strip) {
    const marks = strip.getBoundingClientRect();
    if (marks.width > 0) {
      if (marks.left > (box.left + box.right) / 2) right = Math.min(right, marks.left);
      else left = Math.max(left, marks.right);
    }
  }
  return { left: left + PANE_INSET, top: top + PANE_INSET, right: right - PANE_INSET, bottom: box.bottom - PANE_INSET };
}

export interface BlockHandlesProps {
  controller: WritingHost;
  commands: readonly Command[];
  dropTarget: DropTarget | null;
  immersive: boolean;
  chromeVisible: boolean;
}

/** The cluster, shown by the writing view while the document is editable. */
export function BlockHandles({ controller, commands, dropTarget, immersive, chromeVisible }: BlockHandlesProps) {
  const view = controller.view;
  const [place, setPlace] = useState<Placement | null>(null);
  const [open, setOpen] = useState<"no" | "hover" | "pinned">("no");
  const cluster = useRef<HTMLDivElement>(null);
  const hovered = useRef<Element | null>(null);
  const carrying = useRef(false);
  const press = useRef<{ x: number; y: number } | null>(null);
  const frame = useRef(0);
  const latest = useRef({ immersive, chromeVisible, dropTarget });
  latest.current = { immersive, chromeVisible, dropTarget };
  const schedule = useRef<() => void>(() => {});

  useEffect(() => {
    const measure = () => {
      frame.current = 0;
      if (carrying.current) return;
      const next = compute();
      setPlace((was) => (JSON.stringify(was) === JSON.stringify(next) ? was : next));
    };
    const compute = (): Placement | null => {
      if (!view.dom.isConnected || controller.isComposing()) return null;
      if (isDragging() && press.current) return null;
      const over = hovered.current;
      const onCluster = !!over && !!cluster.current?.contains(over);
      let base: Omit<Target, "owns"> | null = null;
      if (onCluster) base = placeRef.current ? targetAt(view, placeRef.current.index) : null;
      else base = hoveredTarget(view, over) ?? caretTarget(view);
      if (!base) return null;
      const node = view.state.doc.child(base.index);
      const selection = view.state.selection;
      const owns = selection.from >= base.pos && selection.to <= base.pos + node.nodeSize;
      // Text selected inside the block belongs to the selection's own bar.
      if (owns && selection instanceof TextSelection && !selection.empty) return null;
      const element = blockElement(view, { ...base, owns });
      const scroller = controller.root.closest<HTMLElement>(".writing-scroll");
      if (!element || !scroller) return null;
      const rect = element.getBoundingClientRect();
      const rtl = getComputedStyle(element).direction === "rtl";
      const chrome = !latest.current.immersive || latest.current.chromeVisible;
      const covered = Math.max(chromeBottom(chrome), findPanelBottom(scroller), chrome ? 0 : immersiveToggleBottom());
      const free = room(scroller, covered);
      const spot = placeHandles(rect, free, CLUSTER, CLUSTER_GAP, rtl);
      if (!spot) return null;
      return { ...base, owns, ...spot, rtl, roomLeft: free.left, roomRight: free.right };
    };
    const request = () => {
      if (frame.current === 0) frame.current = requestAnimationFrame(measure);
    };
    schedule.current = request;
    const onOver = (event: Event) => {
      const target = event.target as Element | null;
      if (target === hovered.current) return;
      hovered.current = target;
      request();
    };
    const onPointerDown = (event: PointerEvent) => {
      press.current = view.dom.contains(event.target as Node) ? { x: event.clientX, y: event.clientY } : null;
    };
    const onPointerMove = (event: PointerEvent) => {
      const start = press.current;
      if (!start || !isDragging()) return;
      if (Math.abs(event.clientX - start.x) >= DRAG_TRAVEL || Math.abs(event.clientY - start.y) >= DRAG_TRAVEL) {
        // Gone at once, before the next move can land on it.
        if (!carrying.current) setPlace(null);
      }
    };
    const onPointerUp = () => {
      press.current = null;
      request();
    };
    const stopView = controller.subscribe(request);
    const stopDrag = watchDragging(request);
    const stopPanel = watchFindPanel(controller.root.closest(".writing-container"), request);
    document.addEventListener("pointerover", onOver, true);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("pointermove", onPointerMove, true);
    document.addEventListener("pointerup", onPointerUp, true);
    document.addEventListener("selectionchange", request);
    window.addEventListener("resize", request);
    window.addEventListener("scroll", request, true);
    request();
    return () => {
      stopView();
      stopDrag();
      document.removeEventListener("pointerover", onOver, true);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("pointermove", onPointerMove, true);
      document.removeEventListener("pointerup", onPointerUp, true);
      document.removeEventListener("selectionchange", request);
      window.removeEventListener("resize", request);
      window.removeEventListener("scroll", request, true);
      stopPanel();
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [controller, view]);

  const placeRef = useRef<Placement | null>(null);
  placeRef.current = place;
  // The cluster's drawn width, which the table bar widens.
  const [width, setWidth] = useState<number>(CLUSTER.width);
  const shown = place !== null;
  // How wide the table bar is in one row: guessed from its buttons, then measured whenever it is drawn so.
  const rowWidth = useRef<number | null>(null);
  useEffect(() => {
    const element = cluster.current;
    if (!element || typeof ResizeObserver !== "function") return;
    const watcher = new ResizeObserver(() => {
      const drawn = element.getBoundingClientRect().width;
      if (element.hasAttribute("data-commands") && !element.hasAttribute("data-stacked")) rowWidth.current = drawn;
      setWidth(drawn);
    });
    watcher.observe(element);
    return () => watcher.disconnect();
  }, [shown]);
  useEffect(() => schedule.current(), [immersive, chromeVisible]);
  // A cluster that has room again, or has gone, starts folded next time.
  useEffect(() => {
    if (!place?.inside) setOpen("no");
  }, [place?.inside, place?.pos]);
  useDismiss(open === "pinned", cluster, () => setOpen("no"), { own: true });

  if (!place) return null;
  const node = view.state.doc.maybeChild(place.index);
  if (!node) return null;
  const folded = place.inside && open === "no";
  const tableBar = place.kind === "table" && place.owns ? barCommands(commands, "table") : [];
  const withBar = !folded && tableBar.length > 0;
  // The cluster grows away from its trailing edge: a folded button stays where it was when it opens.
  const fromEnd = place.inside ? !place.rtl : place.rtl;
  const anchorLeft = fromEnd ? place.left + CLUSTER.width : place.left;
  // Beside the table the bar lies in one row where the room beside it holds the row; else it
  // stacks in the cluster's two columns down the table's side: pushed back over the table, the
  // row covered the last column's cells.
  const beside = fromEnd ? anchorLeft - place.roomLeft : place.roomRight - anchorLeft;
  const row = rowWidth.current ?? tableBar.length * ROW_BUTTON + CLUSTER.width;
  const stacked = withBar && !place.inside && row > beside;
  const style: React.CSSProperties = { position: "fixed", top: place.top };
  // Grown by the table bar, the cluster keeps inside the room rather than run out of the pane.
  if (fromEnd) style.right = Math.max(0, window.innerWidth - Math.max(anchorLeft, place.roomLeft + width));
  else style.left = Math.max(place.roomLeft, Math.min(anchorLeft, place.roomRight - width));

  const carry = (event: React.PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    const start = { x: event.clientX, y: event.clientY };
    const index = place.index;
    const pos = place.pos;
    const target = latest.current.dropTarget;
    const scroller = controller.root.closest<HTMLElement>(".writing-scroll");
    let pointer = { x: event.clientX, y: event.clientY };
    let started = false;
    let chip: HTMLElement | null = null;
    let release: (() => void) | null = null;
    let raf = 0;
    let boundary: number | null = null;
    const walker = edgeWalker();
    const paint = () => {
      raf = requestAnimationFrame(paint);
      if (!target || !scroller) return;
      const box = scroller.getBoundingClientRect();
      const step = walker.step(performance.now(), pointer.y, box);
      if (step !== 0) scroller.scrollTop += step;
      boundary = target.boundary(pointer.y).index;
      target.lineAt(dropIndex(index, boundary) === null ? null : boundary);
      if (chip) chip.style.transform = `translate(${pointer.x + CHIP_OFFSET.x}px, ${pointer.y + CHIP_OFFSET.y}px)`;
    };
    const begin = () => {
      started = true;
      carrying.current = true;
      const carried = view.state.doc.nodeAt(pos);
      const badge = carried ? dragBadge(carried) : "";
      chip = document.createElement("div");
      chip.className = "drag-chip";
      chip.setAttribute("aria-hidden", "true");
      chip.textContent = `⠿ ${badge}`;
      document.body.append(chip);
      release = holdDragging();
      view.dispatch(markCarried(view.state.tr, { pos, badge }).setMeta("addToHistory", false));
      target?.carry(index);
      paint();
    };
    const finish = (move: boolean) => {
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onCancel, true);
      window.removeEventListener("keydown", onKey, true);
      if (!started) return;
      cancelAnimationFrame(raf);
      // Where the pointer was let go, not where the last frame drew the line: a busy page may not have drawn since.
      if (move && target) boundary = target.boundary(pointer.y).index;
      chip?.remove();
      release?.();
      target?.leave();
      carrying.current = false;
      // The click the release produces is not a click on the handle.
      const swallow = (click: MouseEvent) => {
        click.stopPropagation();
        click.preventDefault();
      };
      window.addEventListener("click", swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener("click", swallow, true), 0);
      const to = move && boundary !== null ? dropIndex(index, boundary) : null;
      if (to === null || !moveTo(view, pos, index, boundary!)) view.dispatch(markCarried(view.state.tr, null).setMeta("addToHistory", false));
      schedule.current();
    };
    const onMove = (move: PointerEvent) => {
      pointer = { x: move.clientX, y: move.clientY };
      if (!started && Math.abs(move.clientY - start.y) >= DRAG_TRAVEL) begin();
    };
    const onUp = (up: PointerEvent) => {
      pointer = { x: up.clientX, y: up.clientY };
      // A release far enough from the press is a drag even when no move came between them.
      if (!started && Math.abs(up.clientY - start.y) >= DRAG_TRAVEL) begin();
      finish(true);
    };
    const onCancel = () => finish(false);
    const onKey = (key: KeyboardEvent) => {
      if (key.key !== "Escape" || !started) return;
      key.preventDefault();
      key.stopPropagation();
      finish(false);
    };
    window.addEventListener("pointermove", onMove, true);
    window.addEventListener("pointerup", onUp, true);
    window.addEventListener("pointercancel", onCancel, true);
    window.addEventListener("keydown", onKey, true);
  };

  const selectBlock = () => {
    const at = placeRef.current?.pos;
    if (at === undefined || !view.state.doc.nodeAt(at)) return;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
    view.focus();
  };

  const copyBlock = async (): Promise<boolean> => {
    const at = placeRef.current;
    const block = at ? view.state.doc.maybeChild(at.index) : null;
    if (!at || !block) return false;
    try {
      if (block.type.name === "table") {
        const flavours = sliceClipboard(controller, view.state.doc.slice(at.pos, at.pos + block.nodeSize));
        await writeClipboardHtml(flavours.html, flavours.text);
      } else {
        await writeClipboardText(block.textContent);
      }
      return true;
    } catch (error) {
      controller.notify(error);
      return false;
    }
  };

  return (
    <div
      ref={cluster}
      className="block-handles"
      data-kind={place.kind}
      data-inside={place.inside ? "" : undefined}
      data-folded={folded ? "" : undefined}
      data-commands={withBar ? "" : undefined}
      data-stacked={stacked ? "" : undefined}
      data-from-end={fromEnd ? "" : undefined}
      dir="ltr"
      style={style}
      onMouseLeave={() => setOpen((was) => (was === "hover" ? "no" : was))}
    >
      <div className="block-handles-row">
        {place.inside && (
          <button
            type="button"
            className="handle-button"
            aria-label={t("ui.moreActions")}
            title={t("ui.moreActions")}
            aria-expanded={!folded}
            onMouseDown={(event) => event.preventDefault()}
            onMouseEnter={() => setOpen((was) => (was === "no" ? "hover" : was))}
            onClick={() => setOpen("pinned")}
          >
            ⋯
          </button>
        )}
        {!folded && (
          <>
            <button
              type="button"
              className="handle-button"
              data-handle="move"
              aria-label={t(place.kind === "table" ? "ui.moveTable" : "ui.moveCodeBlock")}
              title={t("ui.moveBlockHint")}
              onMouseDown={(event) => event.preventDefault()}
              onPointerDown={carry}
              onClick={selectBlock}
            >
              ⠿
            </button>
            <CopyButton label={t("ui.copy")} attributes={{ "data-handle": "copy" }} copy={copyBlock} />
          </>
        )}
      </div>
      {withBar && <FormatToolbar commands={commands} variant="table" visible />}
    </div>
  );
}

/**
 * Moves the top-level block at `pos` (child `index`) to `boundary` in one
 * step of its own: unfolded, taken out, put in at the boundary, selected
 * whole, scrolled to and focused. False when the move no longer fits.
 */
export function moveTo(view: EditorView, pos: number, index: number, boundary: number): boolean {
  const to = dropIndex(index, boundary);
  const doc = view.state.doc;
  const node = doc.nodeAt(pos);
  if (to === null || !node || boundary > doc.childCount || to >= doc.childCount) return false;
  let at = 0;
  for (let i = 0; i < boundary; i++) at += doc.child(i).nodeSize;
  const tr = closeHistory(markCarried(view.state.tr, null));
  tr.delete(pos, pos + node.nodeSize);
  const insert = tr.mapping.map(at);
  tr.insert(insert, node);
  tr.setSelection(NodeSelection.create(tr.doc, insert));
  view.dispatch(tr.scrollIntoView());
  view.dispatch(closeHistory(view.state.tr));
  view.focus();
  return true;
}
