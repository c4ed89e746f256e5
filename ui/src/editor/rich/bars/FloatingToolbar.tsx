/**
 * The floating bar, at most one at a time over the text: over a selection
 * the inline formats, a copy button and the AI actions (or the AI actions
 * alone); over a caret in a code block the block's language and, for JSON,
 * a way to tidy it. It steps aside while neither the view nor the bar itself
 * has the focus (so Tab from the text reaches its buttons, and Escape there goes
 * back to the text), while an input method composes and while the pointer drags
 * in the text, and never passes under the shell's bars.
 */
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Command } from "../../../commands/command";
import { t } from "../../../i18n/translate";
import type { Settings } from "../../../services/settings";
import { chromeBottom } from "../../find/FindPanel";
import type { WritingHost } from "../host";
import { copySelection } from "../copy/flavours";
import { isDragging, watchDragging } from "../drop/dragging";
import { CommandButton, FormatToolbar } from "./FormatToolbar";

export type FloatingKind = "selection" | "ai" | "code";

/** When a selection brings the floating bar. */
export type SelectionToolbar = Settings["selectionToolbar"];

/** Between the bar and what it points at, and from the window's edges. */
export const FLOAT_GAP = 10;
/** Widths used to keep a bar inside the window until it is measured, and its height. */
export const NOMINAL_WIDTH: Record<FloatingKind, number> = { selection: 470, ai: 380, code: 200 };
export const NOMINAL_HEIGHT = 44;
/** The bar's anchor never goes above this far from the window's top. */
export const ANCHOR_FLOOR = 56;

/** Which bar a selection brings: "never" none; "always", or immersive mode, the full bar; else the AI bar when there are AI actions. */
export function selectionBarKind(setting: SelectionToolbar, immersive: boolean, hasAi: boolean): "selection" | "ai" | null {
  if (setting === "never") return null;
  if (setting === "always" || immersive) return "selection";
  return hasAi ? "ai" : null;
}

/** A box in window coordinates. */
export interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/**
 * The box around a range as drawn. A selection over several lines whose first
 * line runs right to left gives that first line from the block's left edge to
 * the selection's start, where the reader's eye starts.
 */
export function rangeRect(view: EditorView, from: number, to: number): Rect | null {
  try {
    const start = view.coordsAtPos(from, 1);
    const end = view.coordsAtPos(to, -1);
    if (end.top > start.bottom - 1) {
      const dom = view.domAtPos(from).node;
      const element = dom instanceof Element ? dom : dom.parentElement;
      const block = element?.closest("p, li, h1, h2, h3, h4, h5, h6, td, th, blockquote") ?? element;
      if (block && getComputedStyle(block).direction === "rtl") {
        return { top: start.top, bottom: start.bottom, left: block.getBoundingClientRect().left, right: start.right };
      }
    }
    return {
      top: Math.min(start.top, end.top),
      bottom: Math.max(start.bottom, end.bottom),
      left: Math.min(start.left, end.left),
      right: Math.max(start.right, end.right),
    };
  } catch {
    return null;
  }
}

/**
 * Where a bar of `width` hangs for a box: its top and left, or none when the box is
 * under the shell's bars. It hangs above the box, unless there is no room there:
 * above the box it would pass under the shell's bars, above the anchor's floor, or
 * over `ceiling` (the lowest point of the text above the box that it must leave in
 * view, such as a heading right over the selection). Then it hangs below the box
 * when the window has room there, else above all the same.
 */
export function floatingSpot(
  box: Rect,
  kind: FloatingKind,
  width: number,
  covered: number,
  window: { width: number; height: number },
  ceiling = covered,
): { top: number; left: number; anchor: number } | null {
  if (box.top < covered) return null;
  const anchor = kind === "code" ? box.right - width / 2 : (box.left + box.right) / 2;
  const point = Math.max(Math.min(box.top, window.height - FLOAT_GAP), ANCHOR_FLOOR, covered + FLOAT_GAP + NOMINAL_HEIGHT);
  let top = point - FLOAT_GAP - NOMINAL_HEIGHT;
  const roomAbove = point <= box.top && top >= ceiling;
  const below = box.bottom + FLOAT_GAP;
  if (!roomAbove && below + NOMINAL_HEIGHT <= window.height - FLOAT_GAP) top = below;
  const middle = Math.min(Math.max(anchor, width / 2 + FLOAT_GAP), window.width - width / 2 - FLOAT_GAP);
  return { top, left: middle - width / 2, anchor };
}

const HEADINGS = new Set(["H1", "H2", "H3", "H4", "H5", "H6"]);

/**
 * The bottom of the lowest heading that a bar hung over `box` would cover, or
 * `covered` when none would: the blocks just above the one holding `pos` are
 * looked at as far up as the bar reaches.
 */
export function headingCeiling(view: EditorView, pos: number, box: Rect, covered: number): number {
  let block: Element | null = null;
  try {
    const found = view.domAtPos(pos).node;
    block = found instanceof Element ? found : found.parentElement;
  } catch {
    return covered;
  }
  while (block && block.parentElement !== view.dom) block = block.parentElement;
  const reach = box.top - FLOAT_GAP - NOMINAL_HEIGHT;
  for (let above = block?.previousElementSibling ?? null; above; above = above.previousElementSibling) {
    const rect = above.getBoundingClientRect();
    if (rect.bottom <= reach) break;
    if (HEADINGS.has(above.tagName)) return Math.max(covered, rect.bottom);
  }
  return covered;
}

interface Spot {
  kind: FloatingKind;
  top: number;
  left: number;
  anchor: number;
  box: Rect;
  /** What the bar must leave in view above the box (`floatingSpot`). */
  ceiling: number;
}

export interface FloatingToolbarProps {
  controller: WritingHost;
  commands: readonly Command[];
  selectionToolbar: SelectionToolbar;
  immersive: boolean;
  chromeVisible: boolean;
  /** The assistant's actions for the selection, when there are any: the group after the formats, and the bar of its own. */
  ai?: { group: ReactNode; bar: ReactNode };
}

function codeBlockAt(view: EditorView): { pos: number; language: string } | null {
  const { $from, empty } = view.state.selection;
  if (!empty) return null;
  for (let d = $from.depth; d > 0; d--) {
    const node = $from.node(d);
    if (node.type.name === "code_block") return { pos: $from.before(d), language: String(node.attrs.language ?? "") };
  }
  return null;
}

function inCodeOrRaw(view: EditorView): boolean {
  const { $from, $to } = view.state.selection;
  const kinds = (name: string) => name === "code_block" || name === "raw_block";
  return kinds($from.parent.type.name) || kinds($to.parent.type.name);
}

export function FloatingToolbar({ controller, commands, selectionToolbar, immersive, chromeVisible, ai }: FloatingToolbarProps) {
  const view = controller.view;
  const [spot, setSpot] = useState<Spot | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const measured = useRef<Record<FloatingKind, number | null>>({ selection: null, ai: null, code: null });
  const latest = useRef({ selectionToolbar, immersive, chromeVisible, hasAi: ai != null });
  latest.current = { selectionToolbar, immersive, chromeVisible, hasAi: ai != null };
  const request = useRef<() => void>(() => {});

  useEffect(() => {
    let frame = 0;
    const compute = (): Spot | null => {
      const focused = view.hasFocus() || !!bar.current?.contains(document.activeElement);
      if (!focused || controller.isComposing() || isDragging()) return null;
      const selection = view.state.selection;
      const settings = latest.current;
      let kind: FloatingKind | null = null;
      let box: Rect | null = null;
      const covered = chromeBottom(!settings.immersive || settings.chromeVisible);
      let ceiling = covered;
      if ((!selection.empty || selection instanceof CellSelection) && !inCodeOrRaw(view)) {
        kind = selectionBarKind(settings.selectionToolbar, settings.immersive, settings.hasAi);
        if (kind) box = rangeRect(view, selection.from, selection.to);
        if (box) ceiling = headingCeiling(view, selection.from, box, covered);
      } else {
        const code = codeBlockAt(view);
        if (code) {
          kind = "code";
          const dom = view.nodeDOM(code.pos);
          if (dom instanceof HTMLElement) box = dom.getBoundingClientRect();
        }
      }
      if (!kind || !box) return null;
      const width = measured.current[kind] ?? NOMINAL_WIDTH[kind];
      const place = floatingSpot(box, kind, width, covered, { width: window.innerWidth, height: window.innerHeight }, ceiling);
      return place ? { kind, ...place, box, ceiling } : null;
    };
    const place = () => {
      frame = 0;
      const next = compute();
      setSpot((was) => (JSON.stringify(was) === JSON.stringify(next) ? was : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    request.current = schedule;
    // A change of the drag signal is answered at once, so the bar is gone before the pointer's next move.
    const onDrag = (dragging: boolean) => (dragging ? setSpot(null) : schedule());
    const stopView = controller.subscribe(schedule);
    const stopDrag = watchDragging(onDrag);
    document.addEventListener("selectionchange", schedule);
    window.addEventListener("resize", schedule);
    window.addEventListener("scroll", schedule, true);
    view.dom.addEventListener("focus", schedule);
    view.dom.addEventListener("blur", schedule);
    // The keyboard moving into the bar, or out of it, is seen wherever it goes.
    document.addEventListener("focusin", schedule);
    document.addEventListener("focusout", schedule);
    schedule();
    return () => {
      if (frame) cancelAnimationFrame(frame);
      stopView();
      stopDrag();
      document.removeEventListener("selectionchange", schedule);
      window.removeEventListener("resize", schedule);
      window.removeEventListener("scroll", schedule, true);
      view.dom.removeEventListener("focus", schedule);
      view.dom.removeEventListener("blur", schedule);
      document.removeEventListener("focusin", schedule);
      document.removeEventListener("focusout", schedule);
    };
  }, [controller, view]);

  useEffect(() => request.current(), [selectionToolbar, immersive, chromeVisible, ai != null]);

  // The drawn bar is measured before it is painted; its width replaces the nominal one.
  useLayoutEffect(() => {
    const element = bar.current;
    if (!spot || !element) return;
    const width = element.getBoundingClientRect().width;
    if (width > 0 && measured.current[spot.kind] !== width) {
      measured.current[spot.kind] = width;
      const place = floatingSpot(spot.box, spot.kind, width, chromeBottom(!immersive || chromeVisible), { width: window.innerWidth, height: window.innerHeight }, spot.ceiling);
      if (place) {
        element.style.left = `${place.left}px`;
        element.style.top = `${place.top}px`;
      }
    }
  }, [spot, immersive, chromeVisible]);

  if (!spot) return null;
  const style = { position: "fixed" as const, top: spot.top, left: spot.left };
  // Escape on one of the bar's buttons hands the keyboard back to the text, the selection as it was.
  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented || view.dom.contains(event.target as Node)) return;
    event.preventDefault();
    event.stopPropagation();
    view.focus();
  };
  if (spot.kind === "code") {
    const code = codeBlockAt(view);
    const language = commands.find((c) => c.id === "format.codeLanguage");
    const json = commands.find((c) => c.id === "format.formatJson");
    return (
      <div ref={bar} className="floating-bar" data-kind="code" style={style} onMouseDown={(event) => event.preventDefault()} onKeyDown={onKeyDown}>
        <button
          type="button"
          className="format-button code-language"
          data-command="format.codeLanguage"
          disabled={!language || language.disabled}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => language?.run()}
        >
          {language?.keywords || code?.language || t("ui.plainText")}
        </button>
        {json && (
          <>
            <span className="format-divider" aria-hidden="true" />
            <CommandButton command={{ ...json, glyph: t("ui.formatJson") }} />
          </>
        )}
      </div>
    );
  }
  const copyCommand = commands.find((c) => c.id === "format.copy");
  return (
    <div ref={bar} className="floating-bar" data-kind={spot.kind} style={style} onKeyDown={onKeyDown}>
      {spot.kind === "selection" ? (
        <FormatToolbar
          commands={commands}
          variant="selection"
          visible
          copyCommand={copyCommand}
          copy={() =>
            copySelection(controller).then(
              () => true,
              (error) => {
                controller.notify(error);
                return false;
              },
            )
          }
          trailing={ai?.group}
        />
      ) : (
        ai?.bar
      )}
    </div>
  );
}
