/**
 * An accessible name that starts with the text a control shows, so that what the
 * writer sees is what a voice command or a screen reader calls it. A mark of letters
 * or digits ("1.", "ab") goes first unless the label already begins with it; a mark
 * of symbols alone (arrows, "{ }") says nothing a name could repeat and is left out.
 */
export function visibleFirst(shown: string, label: string): string {
  const mark = shown.trim();
  if (!/[\p{L}\p{N}]/u.test(mark)) return label;
  if (label.toLocaleLowerCase().startsWith(mark.toLocaleLowerCase())) return label;
  return `${mark} ${label}`;
}
