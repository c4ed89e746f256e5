/**
 * Markdown keys for Cyrillic and Thai layouts: where a US keyboard has the
 * backquote, "#", "[", "]" and ">", these keys type the mark at a place where
 * Markdown opens a line, so the writer need not switch layout for a heading,
 * quote, fence or task box. Latin layouts are never touched.
 */

/** What the views read of a key press. */
export interface MarkPress {
  key: string;
  code: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

const PLACES: Record<string, [string | null, string | null]> = {
  Backquote: ["`", null],
  Digit3: [null, "#"],
  BracketLeft: ["[", null],
  BracketRight: ["]", null],
  Period: [null, ">"],
};

const NATIVE = /^[\p{Script=Cyrillic}\p{Script=Thai}]$/u;

let passThrough = false;

/** Switches Markdown keys on or off (the `markdownKeysPassThrough` setting). */
export function setMarkdownKeysPassThrough(on: boolean): void {
  passThrough = on;
}

/** Whether Markdown keys are on. */
export function markdownKeysPassThrough(): boolean {
  return passThrough;
}

/** The mark a press stands for on a Cyrillic or Thai layout, or null. */
export function markdownKey(press: MarkPress): string | null {
  if (press.ctrlKey || press.metaKey || press.altKey) return null;
  if (!(NATIVE.test(press.key) || press.key === "№")) return null;
  const place = PLACES[press.code];
  if (!place) return null;
  return place[press.shiftKey ? 1 : 0];
}

/** Whether the text before the caret holds only white space and Markdown's opening marks. */
export function opensLine(before: string): boolean {
  return /^[ \t>#`~*+\-0-9.)[\]]*$/.test(before);
}

/** The mark to type in place of the layout's letter, or null to let the key type as usual. */
export function passedThrough(press: MarkPress, before: string): string | null {
  if (!passThrough) return null;
  const mark = markdownKey(press);
  return mark !== null && opensLine(before) ? mark : null;
}
