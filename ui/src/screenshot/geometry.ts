/**
 * The arithmetic of the overlay's region: points and rectangles in the
 * monitor's logical pixels, measured from its top-left corner. `bounds` is
 * always the monitor's own rectangle. Kept apart from the page so that every
 * rule holds without a window.
 */

export interface Point {
  x: number;
  y: number;
}

/** The right edge is `x + width`, the bottom edge `y + height`. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A size alone: a rectangle with a place cannot stand where only a size belongs. */
export interface Size {
  width: number;
  height: number;
  x?: never;
  y?: never;
}

/** A window a click can adopt, topmost first in its list. */
export interface SnapWindow extends Rect {
  title: string;
  app: string;
}

export type Handle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

/** Every search over handles goes in this order. */
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
/** A region smaller than this either way is no choice. */
export const MINIMUM = 4;
/** How far from a handle's point, on each axis, a press still takes the handle. */
export const GRIP = 6;
/** The toolbar's distance from the region and from the monitor's edges. */
export const TOOLBAR_GAP = 8;

export type Side = "below" | "above" | "inside";

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** The left and top edges are inside, the right and bottom edges outside. */
export function contains(rect: Rect, p: Point): boolean {
  return rect.x <= p.x && p.x < rect.x + rect.width && rect.y <= p.y && p.y < rect.y + rect.height;
}

export function large(rect: Rect): boolean {
  return rect.width >= MINIMUM && rect.height >= MINIMUM;
}

/** Each coordinate held between the bounds' edges, both included. */
export function clampPoint(p: Point, bounds: Rect): Point {
  return { x: clamp(p.x, bounds.x, bounds.x + bounds.width), y: clamp(p.y, bounds.y, bounds.y + bounds.height) };
}

/** The part of `rect` on the monitor; width or height 0 when nothing of it is. */
export function clip(rect: Rect, bounds: Rect): Rect {
  const left = clamp(rect.x, bounds.x, bounds.x + bounds.width);
  const right = clamp(rect.x + rect.width, bounds.x, bounds.x + bounds.width);
  const top = clamp(rect.y, bounds.y, bounds.y + bounds.height);
  const bottom = clamp(rect.y + rect.height, bounds.y, bounds.y + bounds.height);
  return { x: left, y: top, width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
}

function between(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

/**
 * The rectangle dragged out from `from` to `to`, whichever way the drag went.
 * With `square` both spans take the larger one, each keeping its direction,
 * but never more than the room to the monitor's edge the drag heads for.
 */
export function drawn(from: Point, to: Point, bounds: Rect, square: boolean): Rect {
  const end = clampPoint(to, bounds);
  if (!square) return between(from, end);
  const dx = end.x - from.x;
  const dy = end.y - from.y;
  const roomX = dx < 0 ? from.x - bounds.x : bounds.x + bounds.width - from.x;
  const roomY = dy < 0 ? from.y - bounds.y : bounds.y + bounds.height - from.y;
  const side = Math.min(Math.max(Math.abs(dx), Math.abs(dy)), roomX, roomY);
  return between(from, { x: from.x + (dx < 0 ? -side : side), y: from.y + (dy < 0 ? -side : side) });
}

/** `rect` moved by (dx, dy), stopped whole at the monitor's edges. */
export function moved(rect: Rect, dx: number, dy: number, bounds: Rect): Rect {
  return {
    ...rect,
    x: clamp(rect.x + dx, bounds.x, Math.max(bounds.x, bounds.x + bounds.width - rect.width)),
    y: clamp(rect.y + dy, bounds.y, Math.max(bounds.y, bounds.y + bounds.height - rect.height)),
  };
}

export function handlePoint(rect: Rect, handle: Handle): Point {
  const x = handle.includes("w") ? rect.x : handle.includes("e") ? rect.x + rect.width : rect.x + rect.width / 2;
  const y = handle.startsWith("n") ? rect.y : handle.startsWith("s") ? rect.y + rect.height : rect.y + rect.height / 2;
  return { x, y };
}

/** The handle a press takes (square reach of `GRIP`, edges included), else "inside", else nothing. */
export function hit(rect: Rect, p: Point): Handle | "inside" | null {
  for (const handle of HANDLES) {
    const at = handlePoint(rect, handle);
    if (Math.abs(at.x - p.x) <= GRIP && Math.abs(at.y - p.y) <= GRIP) return handle;
  }
  return contains(rect, p) ? "inside" : null;
}

/** The rectangle with one handle dragged to `to`; past the opposite edge it turns over. */
export function resized(rect: Rect, handle: Handle, to: Point, bounds: Rect): Rect {
  const p = clampPoint(to, bounds);
  let left = rect.x;
  let right = rect.x + rect.width;
  let top = rect.y;
  let bottom = rect.y + rect.height;
  if (handle.includes("w")) left = p.x;
  if (handle.includes("e")) right = p.x;
  if (handle.startsWith("n")) top = p.y;
  if (handle.startsWith("s")) bottom = p.y;
  return between({ x: left, y: top }, { x: right, y: bottom });
}

const NUDGES: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** An arrow key's step: 1 pixel, 10 with Shift; any other key gives nothing. */
export function nudge(rect: Rect, key: string, shift: boolean, bounds: Rect): Rect | null {
  const step = NUDGES[key];
  if (!step) return null;
  const size = shift ? 10 : 1;
  return moved(rect, step[0] * size, step[1] * size, bounds);
}

/** The topmost window holding `p`, clipped to the monitor; nothing when none or too small once clipped. */
export function snapTarget(windows: readonly SnapWindow[], p: Point, bounds: Rect): SnapWindow | null {
  const found = windows.find((w) => contains(w, p));
  if (!found) return null;
  const clipped = clip(found, bounds);
  return large(clipped) ? { ...clipped, title: found.title, app: found.app } : null;
}

/** Where the toolbar goes: below the region, else above it, else inside its bottom edge. */
export function toolbarPlace(region: Rect, toolbar: Size, bounds: Rect): Point & { side: Side } {
  const low = bounds.x + TOOLBAR_GAP;
  const x = clamp(region.x, low, Math.max(low, bounds.x + bounds.width - toolbar.width - TOOLBAR_GAP));
  const bottom = region.y + region.height;
  const below = bottom + TOOLBAR_GAP;
  if (below + toolbar.height <= bounds.y + bounds.height) return { x, y: below, side: "below" };
  const above = region.y - TOOLBAR_GAP - toolbar.height;
  if (above >= bounds.y) return { x, y: above, side: "above" };
  return { x, y: Math.max(bounds.y, bottom - TOOLBAR_GAP - toolbar.height), side: "inside" };
}

/** Halves go upward, also for negative numbers. */
export const roundHalfUp = (value: number) => Math.floor(value + 0.5);

/** "300 × 200": whole logical pixels, halves upward. */
export function sizeLabel(rect: Rect): string {
  return `${roundHalfUp(rect.width)} \u00d7 ${roundHalfUp(rect.height)}`;
}
