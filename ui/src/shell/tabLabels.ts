/**
 * Tab labels: a title shortened in the middle to a budget of columns, with
 * the folder added where two tabs share a title.
 */
import { middleEllipsis } from "../i18n/columns";

/** The budget of columns a tab label may take. */
export const TAB_BUDGET = 20;

/** The folder a tab names when its title is shared: the second-to-last path segment. */
function folderOf(path: string | null | undefined): string {
  if (!path) return "";
  const segments = path.split(/[\\/]/).filter(Boolean);
  return segments.length >= 2 ? segments[segments.length - 2]! : "";
}

/** The labels of the tabs in order; `budget` Infinity shortens nothing. */
export function tabLabels(tabs: readonly { title: string; path?: string | null }[], budget: number = TAB_BUDGET): string[] {
  const counts = new Map<string, number>();
  for (const tab of tabs) counts.set(tab.title, (counts.get(tab.title) ?? 0) + 1);
  return tabs.map((tab) => {
    const folder = folderOf(tab.path);
    const full = (counts.get(tab.title) ?? 0) > 1 && folder ? `${folder}/${tab.title}` : tab.title;
    return Number.isFinite(budget) ? middleEllipsis(full, budget) : full;
  });
}

/**
 * The index a dragged tab belongs at, counted from the other tabs' middles in
 * reading order (`middles` in reading order, the dragged tab at `from`).
 */
export function dropIndex(middles: readonly number[], from: number, draggedMiddle: number): number {
  let place = 0;
  middles.forEach((middle, i) => {
    if (i === from) return;
    if (i > from ? middle <= draggedMiddle + 1 : middle < draggedMiddle - 1) place++;
  });
  return place;
}
