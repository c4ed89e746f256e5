/**
 * The screenshot hot key's own form ("Control+Alt+S": modifier words, then one
 * key, joined by "+"), how a key press is recorded into it, and how it is
 * shown. The key is the physical key, whatever the layout types with it.
 */
import type { PlatformName } from "../services/bridge";
import { DEFAULT_SHORTCUT } from "../services/settings";

export { DEFAULT_SHORTCUT };

/** The modifier words, in the order the recorder writes them. */
export const MODIFIERS = ["Control", "Alt", "Shift", "Super"] as const;

/** Combinations everyday programs already use; recording one shows a hint and keeps listening. */
export const RESERVED: readonly string[] = [
  "Shift+Super+3", "Shift+Super+4", "Shift+Super+5", "Shift+Super+S", "Shift+Super+C", "Control+Shift+S", "Control+Shift+C", "F1",
];

/** The named keys a hot key may end on, with how each is shown. */
const KEY_CODES: Readonly<Record<string, string>> = {
  Space: "Space", Minus: "-", Equal: "=", Comma: ",", Period: ".", Slash: "/", Semicolon: ";",
  Quote: "'", BracketLeft: "[", BracketRight: "]", Backquote: "`", Backslash: "\\",
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  Home: "Home", End: "End", PageUp: "PgUp", PageDown: "PgDn", Delete: "Del", Insert: "Ins",
};

const MODIFIER_NAMES: Readonly<Record<string, string>> = { Control: "Ctrl", Alt: "Alt", Shift: "Shift" };

/** The key word of a physical key, or null for a key a hot key cannot end on. */
export function keyName(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
  if (letter) return letter[1]!;
  if (/^F(?:[1-9]|1[0-2])$/.test(code)) return code;
  return Object.hasOwn(KEY_CODES, code) ? code : null;
}

/** A usable combination, a reserved one, or nothing yet. */
export type Recorded = { accelerator: string } | { reserved: string } | null;

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** A key press as a hot key: a key alone, or with Shift alone, is not taken. */
export function record(press: KeyPress): Recorded {
  const key = keyName(press.code);
  if (!key) return null;
  const held = [press.ctrlKey, press.altKey, press.shiftKey, press.metaKey];
  const text = [...MODIFIERS.filter((_, i) => held[i]), key].join("+");
  if (RESERVED.includes(text)) return { reserved: text };
  if (!press.ctrlKey && !press.altKey && !press.metaKey) return null;
  return { accelerator: text };
}

/** "Control+Alt+S" as "Ctrl+Alt+S"; the system key is "Win" on Windows and "Super" elsewhere. */
export function formatShortcut(accelerator: string, platform: PlatformName): string {
  const parts = accelerator.split("+");
  const key = parts.pop() ?? "";
  const modifiers = parts.map((part) => (part === "Super" ? (platform === "windows" ? "Win" : "Super") : (MODIFIER_NAMES[part] ?? part)));
  return [...modifiers, Object.hasOwn(KEY_CODES, key) ? KEY_CODES[key]! : key].join("+");
}
