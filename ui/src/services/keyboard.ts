/**
 * Key naming on any keyboard layout: which accelerator key names a press
 * answers to, and which presses are never shortcuts (AltGr, input methods).
 * Every matcher of the page reads presses through here, so a shortcut means
 * the same physical press on every layout.
 */

/** Keys an accelerator names by word, as the browser spells them in lower case. */
export const NAMED: ReadonlySet<string> = new Set([
  "tab", "enter", "escape", "arrowup", "arrowdown", "arrowleft", "arrowright",
]);

/** Physical key code to what a US keyboard types there unshifted, or the key's name. */
export const PLACES: Readonly<Record<string, string>> = {
  Minus: "-", Equal: "=", BracketLeft: "[", BracketRight: "]", Backslash: "\\",
  Semicolon: ";", Quote: "'", Comma: ",", Period: ".", Slash: "/", Backquote: "`",
  Tab: "tab", Enter: "enter", Escape: "escape", Space: "space",
  ArrowUp: "arrowup", ArrowDown: "arrowdown", ArrowLeft: "arrowleft", ArrowRight: "arrowright",
};

/** The key a US keyboard has at a physical place, or undefined. */
export function codeKey(code: string | undefined): string | undefined {
  if (!code) return undefined;
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return PLACES[code];
}

/** What the layout typed, as an accelerator key, or undefined when it names none. */
export function layoutKey(key: string): string | undefined {
  if (key === " ") return "space";
  if (key.length === 1 && key >= "!" && key <= "~") return key.toLowerCase();
  const lower = key.toLowerCase();
  return NAMED.has(lower) ? lower : undefined;
}

const LATIN_LETTER = /^\p{Script=Latin}$/u;

/** The names a press answers to, the typed one first; empty when it names nothing. */
export function keyNames(key: string, code: string | undefined, alt: boolean): string[] {
  const typed = layoutKey(key);
  const placed = codeKey(code);
  if (typed && /^[a-z]$/.test(typed)) return [typed];
  const placedIsLetter = placed !== undefined && /^[a-z]$/.test(placed);
  if (typed === undefined) {
    const own = [...key].length === 1 && LATIN_LETTER.test(key) && placedIsLetter && !alt;
    return placed !== undefined && !own ? [placed] : [];
  }
  if (placed !== undefined && placed !== typed && !placedIsLetter) return [typed, placed];
  return [typed];
}

/** Whether a press holds AltGr; never on macOS, where Option is a modifier of the program's. */
export function altGraph(
  ctrl: boolean,
  alt: boolean,
  getModifierState: ((name: string) => boolean) | undefined,
  mac: boolean,
): boolean {
  if (mac) return false;
  return (ctrl && alt) || getModifierState?.("AltGraph") === true;
}

/** Whether the input method took the press (composing, or the key code 229 that ends it). */
export function inputMethodKey(isComposing: boolean, keyCode: number): boolean {
  return isComposing || keyCode === 229;
}

/** `inputMethodKey` of a keyboard event. */
export function composing(event: KeyboardEvent | { isComposing?: boolean; keyCode?: number }): boolean {
  return inputMethodKey(event.isComposing === true, event.keyCode ?? 0);
}
