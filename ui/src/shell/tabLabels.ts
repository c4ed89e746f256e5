/**
 * Tab labels: a title shortened in the middle to a budget of columns, with
 * the folder added where two tabs share a title.
 */

/** The budget of columns a tab label may take. */
export const TAB_BUDGET = 20;

// Code points drawn two columns wide: CJK, Hangul, full-width forms and pictographs.
function wide(cp: number): boolean {
  return (
    (cp >= 0x1100 && cp <= 0x115f) ||
    (cp >= 0x2e80 && cp <= 0x303e) ||
    (cp >= 0x3041 && cp <= 0x33ff) ||
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0xa000 && cp <= 0xa4cf) ||
    (cp >= 0xac00 && cp <= 0xd7a3) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xfe30 && cp <= 0xfe4f) ||
    (cp >= 0xff00 && cp <= 0xff60) ||
    (cp >= 0xffe0 && cp <= 0xffe6) ||
    (cp >= 0x1f300 && cp <= 0x1faff) ||
    (cp >= 0x20000 && cp <= 0x3fffd)
  );
}

/** Columns a character takes. */
export function charWidth(char: string): number {
  return wide(char.codePointAt(0)!) ? 2 : 1;
}

/** Columns a text takes. */
export function width(text: string): number {
  let total = 0;
  for (const char of text) total += charWidth(char);
  return total;
}

/**
 * The name shortened to `budget` columns with "…" in the middle, keeping
 * both ends: the start says what it is, the end holds the extension and the
 * date or serial that tells versions apart.
 */
export function middleEllipsis(name: string, budget: number = TAB_BUDGET): string {
  if (width(name) <= budget) return name;
  const chars = [...name];
  const room = budget - 1;
  const tailBudget = Math.ceil(room * 0.55);
  let tailWidth = 0;
  let tailStart = chars.length;
  while (tailStart > 0) {
    const w = charWidth(chars[tailStart - 1]!);
    if (tailWidth + w > tailBudget) break;
    tailWidth += w;
    tailStart--;
  }
  let headWidth = 0;
  let headEnd = 0;
  while (headEnd < tailStart) {
    const w = charWidth(chars[headEnd]!);
    if (headWidth + w > room - tailWidth) break;
    headWidth += w;
    headEnd++;
  }
  return chars.slice(0, headEnd).join("") + "…" + chars.slice(tailStart).join("");
}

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
