/**
 * Where the publish strip stands: centred above the window's foot, unless something that
 * floats there too (the assistant's dialog or card, the quick settings card) stands in the
 * way; then beside it in the same band where the band has room, else just above it. The
 * strip is never drawn over them, nor they over it.
 */

/** A box in window coordinates. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What floats over the document and the strip keeps clear of. */
export const STRIP_OBSTACLES = ".ai-dialog, .ai-card, .quick-settings";
/** The strip's distance from the window's foot, from its sides and from what it steps around. */
export const STRIP_FOOT = 40;
export const STRIP_MARGIN = 16;
export const STRIP_GAP = 12;

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * The strip's left edge and top for a strip of `size` in a window of `view`, clear of
 * every one of `obstacles`: in the foot band, the free stretch nearest the middle that
 * holds it; failing that, the band moved up above the nearest top of what stood in it,
 * again until it does.
 */
export function stripPlace(size: { width: number; height: number }, view: { width: number; height: number }, obstacles: readonly Box[]): { left: number; top: number } {
  const width = Math.min(size.width, view.width - 2 * STRIP_MARGIN);
  const centre = (view.width - width) / 2;
  let top = view.height - STRIP_FOOT - size.height;
  for (let round = 0; round <= obstacles.length; round++) {
    const band = obstacles.filter((o) => o.top < top + size.height && top < o.bottom && o.right > 0 && o.left < view.width);
    const spans = free(band, STRIP_MARGIN, view.width - STRIP_MARGIN);
    const fits = spans.filter((span) => span.right - span.left >= width);
    if (fits.length) {
      const places = fits.map((span) => Math.min(Math.max(centre, span.left), span.right - width));
      const left = places.reduce((best, place) => (Math.abs(place - centre) < Math.abs(best - centre) ? place : best));
      const placed = { left, top, right: left + width, bottom: top + size.height };
      if (!obstacles.some((o) => overlaps(o, placed))) return { left, top };
    }
    // Nothing in this band holds it: up, just above the nearest top of what stood in the way.
    const nearest = Math.max(...band.map((o) => o.top));
    if (!Number.isFinite(nearest)) break;
    top = Math.max(STRIP_MARGIN, nearest - STRIP_GAP - size.height);
  }
  return { left: centre, top };
}

/** The stretches of [from, to] that none of `boxes` covers sideways, each widened by the gap kept from them. */
function free(boxes: readonly Box[], from: number, to: number): { left: number; right: number }[] {
  const taken = boxes.map((b) => ({ left: b.left - STRIP_GAP, right: b.right + STRIP_GAP })).sort((a, b) => a.left - b.left);
  const spans: { left: number; right: number }[] = [];
  let at = from;
  for (const box of taken) {
    if (box.left > at) spans.push({ left: at, right: Math.min(box.left, to) });
    at = Math.max(at, box.right);
  }
  if (at < to) spans.push({ left: at, right: to });
  return spans.filter((span) => span.right > span.left);
}
