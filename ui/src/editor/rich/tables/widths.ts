/**
 * Column widths of a table in the writing view, worked out from what the
 * columns hold. A Markdown table says nothing about widths, so these live in
 * the view only; nothing here is ever written into the file.
 */
import { charWidth, width } from "../../../i18n/columns";

/** A picture in a cell counts as this many characters. */
export const IMAGE_WEIGHT = 10;
/** Narrower than this many characters nothing is readable. */
export const MIN_COLUMN = 6;
/** A long unbreakable word raises a column's floor only this far. */
export const MAX_FLOOR = 16;
/** Past this many characters a column has all the room it can use. */
export const MAX_WEIGHT = 40;
/** With three columns or more, no column takes more than this share of the width. */
export const MAX_SHARE = 0.45;

/** What one cell holds, as far as its width goes. */
export interface Cell {
  text: string;
  images: number;
}

/**
 * What a column asks for, in characters: its weight and its longest unbreakable
 * run; that run's text, and once the view has measured it its width in pixels.
 */
export interface ColumnMetric {
  weight: number;
  token: number;
  run?: string;
  runPixels?: number;
}

/** The longest run of characters that are neither white space nor wide (both allow a break). */
function longestRun(text: string): string {
  let longest = "";
  let run = "";
  for (const char of text) {
    if (/\s/.test(char) || charWidth(char) === 2) run = "";
    else if ([...(run += char)].length > [...longest].length) longest = run;
  }
  return longest;
}

/**
 * What a column asks for, from its cells (header first): the largest of the
 * header's size and the 85th percentile of the body's, capped, so one runaway
 * sentence cannot starve the columns beside it.
 */
export function columnMetric(cells: readonly Cell[]): ColumnMetric {
  if (cells.length === 0) return { weight: MIN_COLUMN, token: 0 };
  const size = (cell: Cell) => width(cell.text) + IMAGE_WEIGHT * cell.images;
  const body = cells.slice(1).map(size).sort((a, b) => a - b);
  const percentile = body.length === 0 ? 0 : body[Math.ceil((body.length - 1) * 0.85)]!;
  const weight = Math.min(MAX_WEIGHT, Math.max(size(cells[0]!), percentile, 1));
  const runs = cells.map((cell) => longestRun(cell.text));
  const run = runs.reduce((a, b) => ([...b].length > [...a].length ? b : a), "");
  return { weight, token: [...run].length, run };
}

/**
 * Whole pixels adding up to the rounded width: every width taken down, the
 * missing pixels handed to the largest fractions first, an excess taken from
 * the smallest fractions first.
 */
export function exact(widths: readonly number[], total: number): number[] {
  const target = Math.round(total);
  const out = widths.map(Math.floor);
  const fraction = widths.map((w, i) => w - out[i]!);
  let sum = out.reduce((a, b) => a + b, 0);
  if (out.length === 0) return out;
  const largestFirst = out.map((_, i) => i).sort((a, b) => fraction[b]! - fraction[a]! || a - b);
  const smallestFirst = [...largestFirst].reverse();
  for (let k = 0; sum < target; k++, sum++) out[largestFirst[k % out.length]!]!++;
  for (let k = 0; sum > target; k++, sum--) out[smallestFirst[k % out.length]!]!--;
  return out;
}

/**
 * Pixel widths for the columns sharing `available` pixels, or null when there
 * is no room for every column's floor (the caller then leaves the table as it
 * was rather than squeeze its text to a character a line). Dragged columns
 * keep their width, but at least their floor.
 */
export function planColumnWidths(
  metrics: readonly ColumnMetric[], available: number, perChar: number, dragged: readonly (number | null)[] = [],
): number[] | null {
  if (metrics.length === 0 || available <= 0 || perChar <= 0) return null;
  // A measured run holds its column open to its real width: a letter count at half the
  // font size falls short of most words, and the cell then breaks them ("Wednesd/ay").
  const floors = metrics.map((m) =>
    Math.max(MIN_COLUMN * perChar, Math.min(m.runPixels ?? m.token * perChar, MAX_FLOOR * perChar)),
  );
  const widths: (number | null)[] = metrics.map((_, i) => {
    const pinned = dragged[i];
    return pinned === null || pinned === undefined ? null : Math.max(pinned, floors[i]!);
  });
  let budget = available - widths.reduce<number>((sum, w) => sum + (w ?? 0), 0);
  const open = new Set(metrics.map((_, i) => i).filter((i) => widths[i] === null));
  const openFloors = [...open].reduce((sum, i) => sum + floors[i]!, 0);
  if (budget < openFloors) return null;
  if (open.size === 0) return exact(widths as number[], available);
  const ceiling = metrics.length >= 3 ? MAX_SHARE * available : available;
  for (;;) {
    const weights = [...open].map((i) => metrics[i]!.weight);
    const total = weights.reduce((a, b) => a + b, 0);
    const shareOf = (i: number) => (total === 0 ? budget / open.size : (budget * metrics[i]!.weight) / total);
    let bounded = false;
    for (const i of open) {
      const share = shareOf(i);
      const limit = Math.max(ceiling, floors[i]!);
      const settled = share < floors[i]! ? floors[i]! : share > limit ? limit : null;
      if (settled === null) continue;
      widths[i] = settled;
      budget -= settled;
      open.delete(i);
      bounded = true;
      break;
    }
    if (!bounded) {
      for (const i of open) widths[i] = shareOf(i);
      break;
    }
    if (open.size === 0) break;
  }
  return exact(widths as number[], available);
}

/**
 * Dragged columns keep their widths and the rest share what is left equally;
 * null for no columns, no room, or nothing left to share.
 */
export function equalColumnWidths(count: number, available: number, dragged: readonly (number | null)[] = []): number[] | null {
  if (count <= 0 || available <= 0) return null;
  const widths: (number | null)[] = Array.from({ length: count }, (_, i) => dragged[i] ?? null);
  const open = widths.filter((w) => w === null).length;
  const left = available - widths.reduce<number>((sum, w) => sum + (w ?? 0), 0);
  if (open > 0) {
    const share = left / open;
    if (share <= 0) return null;
    for (let i = 0; i < count; i++) if (widths[i] === null) widths[i] = share;
  }
  return exact(widths as number[], available);
}
