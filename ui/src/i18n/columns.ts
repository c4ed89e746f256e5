/**
 * How many columns a text takes where CJK, Hangul, full-width forms and
 * pictographs take two, and shortening a name to a budget of columns.
 */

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
export function middleEllipsis(name: string, budget: number): string {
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
