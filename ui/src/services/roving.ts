/**
 * One Tab stop for a group of items (a menu, a radio group, a tab row, a list):
 * the arrow keys, Home and End move inside it, and only the item that holds the
 * group's place is reached with Tab. The group's component keeps that place and
 * draws `tabIndex` 0 on its item and -1 on the others.
 */

/** How the items stand: one under another, or side by side in reading order. */
export type RovingOrientation = "vertical" | "horizontal";

export interface RovingOptions {
  orientation: RovingOrientation;
  /** A row read from right to left: the left arrow goes forward. */
  rtl?: boolean;
  /** Past the last item comes the first again (menus and radio groups); else the ends hold. */
  wrap?: boolean;
  /** Items a step passes over (disabled menu rows). */
  skip?: (index: number) => boolean;
}

/**
 * The item a key moves to from `index` among `count` items, or null when the key is
 * not one of the group's or there is nowhere to go. An `index` of -1 (no item holds
 * the place yet) moves to the first item forward, the last backward.
 */
export function rovingStep(key: string, index: number, count: number, options: RovingOptions): number | null {
  if (count <= 0) return null;
  const { orientation, rtl = false, wrap = false, skip = () => false } = options;
  const forward = orientation === "vertical" ? "ArrowDown" : rtl ? "ArrowLeft" : "ArrowRight";
  const backward = orientation === "vertical" ? "ArrowUp" : rtl ? "ArrowRight" : "ArrowLeft";
  const firstFrom = (start: number, step: 1 | -1): number | null => {
    for (let at = start; at >= 0 && at < count; at += step) if (!skip(at)) return at;
    return null;
  };
  if (key === "Home") return firstFrom(0, 1);
  if (key === "End") return firstFrom(count - 1, -1);
  const step = key === forward ? 1 : key === backward ? -1 : 0;
  if (step === 0) return null;
  if (index < 0) return step > 0 ? firstFrom(0, 1) : firstFrom(count - 1, -1);
  for (let moved = 1; moved < count; moved++) {
    let at = index + step * moved;
    if (at < 0 || at >= count) {
      if (!wrap) return null;
      at = (at + count) % count;
    }
    if (!skip(at)) return at;
  }
  return null;
}

/** Whether the page, or the element's own region, reads from right to left. */
export function readsRightToLeft(element: Element | null): boolean {
  return element?.closest("[dir]")?.getAttribute("dir") === "rtl";
}
