/**
 * Where the blocks of a pane stand, and which block is on its reading line:
 * the arithmetic that keeps the same block on both reading lines of the split
 * view. Blocks are matched through the block map, never by proportion: a
 * table is a few lines of source and a screenful of writing.
 */

/**
 * A pane's blocks as the window sees them. A block runs from its own top to
 * the next block's top, so the space between two blocks belongs to the block
 * above and the reading line is always inside some block. Tops only grow.
 */
export interface Tops {
  count: number;
  /** The top of block `index`, in the pane's coordinates. */
  top(index: number): number;
  /** Where the last block ends. */
  end: number;
}

/** A place on a pane's reading line: a block, and how far into it (0 at its top, 1 at the next block's top). */
export interface Reading {
  index: number;
  fraction: number;
}

/** A pane's scroll position and the most it can scroll (scroll height − client height, not below 0). */
export interface Scroll {
  top: number;
  limit: number;
}

/** Where a pane's reading line is: a third of its height below its top. */
export const RESTING = 1 / 3;

/** Tops from a plain list (tests, benchmarks, measured lists). */
export function listTops(tops: readonly number[], end: number): Tops {
  return { count: tops.length, top: (index) => tops[index]!, end };
}

function nextTop(tops: Tops, index: number): number {
  return index + 1 < tops.count ? tops.top(index + 1) : tops.end;
}

/**
 * The block on height `y`: none without blocks; at or above the first top,
 * block 0 at its top; else the last block whose top is at or above `y`
 * (found by halving, reading only the tops it needs), with the fraction of
 * the way to the next top (at most 1, and 0 for a block of no height).
 */
export function readingAt(tops: Tops, y: number): Reading | null {
  if (tops.count === 0) return null;
  if (y <= tops.top(0)) return { index: 0, fraction: 0 };
  let low = 0;
  let high = tops.count - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (tops.top(mid) <= y) low = mid;
    else high = mid - 1;
  }
  const top = tops.top(low);
  const height = nextTop(tops, low) - top;
  return { index: low, fraction: height <= 0 ? 0 : Math.min(1, (y - top) / height) };
}

/**
 * The follower's scroll top that puts the leader's reading on the follower's
 * reading line (`line`, in the tops' coordinates). A leader at the very top
 * takes the follower to its top, one at the bottom to its bottom: the reading
 * line never reaches a document's first or last lines, and a writer at an end
 * expects to see that end on both sides.
 */
export function followingTop(leader: Scroll, follower: Scroll, line: number, tops: Tops, reading: Reading): number {
  if (leader.top <= 0) return 0;
  if (leader.top >= leader.limit - 1) return follower.limit;
  if (tops.count === 0) return follower.top;
  const index = Math.min(Math.max(reading.index, 0), tops.count - 1);
  const top = tops.top(index);
  const y = top + reading.fraction * (nextTop(tops, index) - top);
  return Math.min(Math.max(follower.top + y - line, 0), follower.limit);
}
