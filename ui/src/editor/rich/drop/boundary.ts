/**
 * Which gap between two top-level blocks a pointer height names. Boundaries
 * are counted like document positions: 0 above the first block, the block
 * count below the last.
 */

/** A block's extent along the pane, in one coordinate system with the pointer. */
export interface Extent {
  top: number;
  bottom: number;
}

export interface BoundaryOptions {
  /** The block being carried: over it, and in the gaps either side of it, the answer is its own boundary. */
  skip?: number;
  /** The visible part of the pane: a block taller than it is halved by what is on screen. */
  view?: Extent;
}

/**
 * The boundary under `y` for blocks in document order (their tops only grow):
 * above a block or in the gap over it, the boundary above it; inside a block,
 * the upper half gives the boundary above and the lower half the one below.
 * The line therefore never sits where the pointer is not.
 */
export function boundaryAt(boxes: readonly Extent[], y: number, options: BoundaryOptions = {}): number {
  let low = 0;
  let high = boxes.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (boxes[mid]!.bottom < y) low = mid + 1;
    else high = mid;
  }
  if (low >= boxes.length) return boxes.length;
  const box = boxes[low]!;
  if (y < box.top || low === options.skip) return low;
  let { top, bottom } = box;
  const view = options.view;
  if (view && bottom - top > view.bottom - view.top) {
    top = Math.max(top, view.top);
    bottom = Math.min(bottom, view.bottom);
  }
  return y < (top + bottom) / 2 ? low : low + 1;
}
