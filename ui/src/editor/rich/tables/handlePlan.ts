/**
 * The arithmetic behind block handles: where a handle cluster stands beside a
 * table or a code block, how fast a pane scrolls while a block is carried
 * near its edges, and which child index a carried block becomes. Pure
 * functions over boxes in window coordinates; the overlay that uses them
 * (`handles/BlockHandles.tsx`) does all reading of layout.
 */

/** A rectangle in window coordinates. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The room the cluster may stand in: the visible part of the pane, less what covers it. */
export type Pane = Box;

/** Where a cluster stands, and whether it had to stand over the block's own corner. */
export interface HandlePlacement {
  top: number;
  left: number;
  inside: boolean;
}

/**
 * The place of a cluster of `size` beside `block`'s top corner on the side the
 * text ends (right, or left in right-to-left text), `gap` clear of it; inside
 * that corner when the pane has no room beside it, then at the edge of the
 * part of the block on screen. The top never goes above the pane's top, so a
 * block taller than the pane keeps its handles in reach. None when the block
 * is wholly above or below the pane.
 */
export function placeHandles(
  block: Box,
  pane: Pane,
  size: { width: number; height: number },
  gap: number,
  rtl: boolean,
): HandlePlacement | null {
  if (block.bottom <= pane.top || block.top >= pane.bottom) return null;
  let left: number;
  let inside = false;
  if (!rtl) {
    left = block.right + gap;
    if (left + size.width > pane.right) {
      inside = true;
      left = Math.min(block.right, pane.right) - gap - size.width;
    }
  } else {
    left = block.left - gap - size.width;
    if (left < pane.left) {
      inside = true;
      left = Math.max(block.left, pane.left) + gap;
    }
  }
  const top = Math.max(pane.top, block.top + (inside ? gap : 0));
  return { top, left, inside };
}

/** The band at the scroller's top and bottom where a carried block scrolls the pane. */
export const EDGE = 48;
/** Speeds in pixels a second at the band's inner edge and at the pane's edge. */
export const EDGE_SLOW = 400;
export const EDGE_FAST = 900;
/** After this long in the band the speed starts to grow, reaching `BOOST_MAX` at `BOOST_FULL`. */
export const BOOST_START = 600;
export const BOOST_FULL = 1800;
export const BOOST_MAX = 2.5;
/** The most movement one frame may stand for: a late frame is a short one, not a leap. */
export const MAX_FRAME = 50;

/**
 * The pane's scrolling speed in pixels a second for a pointer at `y` that has
 * been `inBand` milliseconds in an edge band: 0 outside both bands, negative
 * at the top.
 */
export function edgeVelocity(y: number, box: { top: number; bottom: number }, inBand: number): number {
  const fromTop = y - box.top;
  const fromBottom = box.bottom - y;
  let sign: number;
  let depth: number;
  if (fromTop < EDGE && fromTop <= fromBottom) {
    sign = -1;
    depth = EDGE - fromTop;
  } else if (fromBottom < EDGE) {
    sign = 1;
    depth = EDGE - fromBottom;
  } else return 0;
  depth = Math.min(Math.max(depth, 0), EDGE);
  const boost = inBand <= BOOST_START ? 1 : 1 + (BOOST_MAX - 1) * Math.min(1, (inBand - BOOST_START) / (BOOST_FULL - BOOST_START));
  return sign * (EDGE_SLOW + ((EDGE_FAST - EDGE_SLOW) * depth) / EDGE) * boost;
}

/** One carry's walk along a pane's edges, fed one animation frame at a time. */
export interface EdgeWalker {
  /** The whole pixels to scroll this frame (negative: up) for a pointer at `y`, at time `now` in milliseconds. */
  step(now: number, y: number, box: { top: number; bottom: number }): number;
  /** Forgets the time in the band and the owed fraction. */
  reset(): void;
}

/**
 * A walker that turns `edgeVelocity` into whole pixels a frame: the time since
 * the previous frame is capped at `MAX_FRAME`, the fraction of a pixel is
 * owed to the next frame, and leaving the band starts everything afresh.
 */
export function edgeWalker(): EdgeWalker {
  let last: number | null = null;
  let inBand = 0;
  let owed = 0;
  return {
    step(now, y, box) {
      const elapsed = last === null ? 0 : Math.min(Math.max(now - last, 0), MAX_FRAME);
      last = now;
      const speed = edgeVelocity(y, box, inBand + elapsed);
      if (speed === 0) {
        inBand = 0;
        owed = 0;
        return 0;
      }
      inBand += elapsed;
      owed += (speed * elapsed) / 1000;
      const whole = Math.trunc(owed);
      owed -= whole;
      return whole;
    },
    reset() {
      last = null;
      inBand = 0;
      owed = 0;
    },
  };
}

/**
 * The child index the block at `index` becomes when let go at `boundary`
 * (boundaries count from 0 above the first block): none at either of its own
 * two boundaries, which is no move at all.
 */
export function dropIndex(index: number, boundary: number): number | null {
  if (boundary === index || boundary === index + 1) return null;
  return boundary > index ? boundary - 1 : boundary;
}
