/**
 * The find panel's arithmetic: stepping around the matches, and where a
 * scroller must stand for a match to be seen below what covers its top.
 */

/** Room between the top of the text and the find box, in pixels. */
export const GAP = 8;
/** The longest selection (UTF-16 units) taken as the pattern when the panel opens. */
export const SEED = 120;
/** Room kept between a match and the edge it is scrolled to, in pixels. */
export const MARGIN = 12;
/** The stretch of a paged document that the source view holds at a time, in UTF-16 units. */
export const SEGMENT = 262_144;

/** The index `step` places from `index` among `total`, wrapping around at either end. */
export function cycle(index: number, step: number, total: number): number {
  return (((index + step) % total) + total) % total;
}

/** A stretch along one axis, in one coordinate system. */
export interface Extent {
  start: number;
  end: number;
}

/**
 * The scroll position that shows `match` inside the scroller's `viewport`
 * below the `covered` edge: unchanged when it is already inside the room, the
 * match's start at the room's start when it is longer than the room, else the
 * match in the room's middle.
 */
export function scrollTarget(match: Extent, viewport: Extent, covered: number, margin: number, scroll: number): number {
  const start = Math.max(viewport.start, covered) + margin;
  const end = viewport.end - margin;
  if (match.start >= start && match.end <= end) return scroll;
  if (match.end - match.start > end - start) return scroll + (match.start - start);
  return scroll + ((match.start + match.end) / 2 - (start + end) / 2);
}

/** The element's visible extent on screen, vertical or sideways. */
export function viewportOf(element: Element, sideways = false): Extent {
  const box = element.getBoundingClientRect();
  return sideways ? { start: box.left, end: box.right } : { start: box.top, end: box.bottom };
}

/**
 * Brings a match into view sideways in the first box between its element and
 * `pane` that scrolls sideways (a code block, a wide table).
 */
export function revealAcross(element: Element | null, pane: Element, match: Extent, margin = MARGIN): void {
  for (let node = element; node && node !== pane.parentElement; node = node.parentElement) {
    if (!(node instanceof HTMLElement)) continue;
    if (node.scrollWidth <= node.clientWidth + 1) continue;
    if (getComputedStyle(node).overflowX === "visible") continue;
    const viewport = viewportOf(node, true);
    const next = scrollTarget(match, viewport, viewport.start, margin, node.scrollLeft);
    if (next !== node.scrollLeft) node.scrollLeft = next;
    return;
  }
}

/** The selection's text as the pattern to seed the panel with, or null when it does not qualify. */
export function seedPattern(
  selection: { from: number; to: number; text: string },
  shown: { from: number; to: number } | null,
): string | null {
  const { text } = selection;
  if (text === "" || text.length > SEED || /[\r\n]/.test(text)) return null;
  if (shown && shown.from === selection.from && shown.to === selection.to) return null;
  return text;
}
