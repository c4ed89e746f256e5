/**
 * Where tabs go in the strip: which tab comes forward when one closes, and
 * where a new one is put.
 */

/**
 * The tab to show after `closed` leaves the strip: its right-hand neighbour,
 * or the left one when it was last; the last tab when `closed` is not in the
 * strip; null when nothing else is left.
 */
export function nextAfterClose(strip: readonly string[], closed: string): string | null {
  const index = strip.indexOf(closed);
  const rest = strip.filter((key) => key !== closed);
  if (rest.length === 0) return null;
  if (index < 0) return rest[rest.length - 1]!;
  return rest[Math.min(index, rest.length - 1)]!;
}

/** The strip with `item` right after the tab `after` names, or at the end when that is absent. */
export function insertBeside<T>(strip: readonly T[], item: T, after: ((entry: T) => boolean) | null): T[] {
  const index = after ? strip.findIndex(after) : -1;
  if (index < 0) return [...strip, item];
  return [...strip.slice(0, index + 1), item, ...strip.slice(index + 1)];
}

/** The place (from 0) of the tab Ctrl with `digit` selects among `count` tabs: 1 to 8 by position, 9 the last; null for none. */
export function tabForDigit(count: number, digit: number): number | null {
  if (digit === 9) return count > 0 ? count - 1 : null;
  if (digit < 1 || digit > 8 || digit > count) return null;
  return digit - 1;
}
