/**
 * Accelerator texts: lower-case modifiers "mod", "ctrl", "alt", "shift" joined
 * by "+" and one key. These helpers write them for people and match presses.
 */
import { altGraph, keyNames } from "../services/keyboard";

const MODIFIERS = ["mod", "ctrl", "alt", "shift"] as const;

const MAC_SYMBOLS: Record<string, string> = { mod: "⌘", ctrl: "⌃", shift: "⇧", alt: "⌥" };
const OTHER_NAMES: Record<string, string> = { mod: "Ctrl", ctrl: "Ctrl", shift: "Shift", alt: "Alt" };
const KEY_LABELS: Record<string, string> = {
  tab: "⇥", enter: "↩", space: "Space", plus: "+",
  arrowup: "↑", arrowdown: "↓", arrowleft: "←", arrowright: "→",
};

function split(accelerator: string): { mods: string[]; key: string } {
  const parts = accelerator.split("+");
  const key = parts.pop() ?? "";
  return { mods: parts, key };
}

/** The accelerator as the platform writes it: "⌘⇧P" on macOS, "Ctrl+Shift+P" elsewhere. */
export function formatAccelerator(accelerator: string, mac: boolean): string {
  const { mods, key } = split(accelerator);
  const keyLabel = KEY_LABELS[key] ?? ([...key].length === 1 ? key.toUpperCase() : key);
  if (mac) return mods.map((m) => MAC_SYMBOLS[m] ?? m).join("") + keyLabel;
  return [...mods.map((m) => OTHER_NAMES[m] ?? m), keyLabel].join("+");
}

/** One canonical form of an accelerator, so that two spellings of one press compare equal. */
export function normalizeAccelerator(accelerator: string, mac: boolean): string {
  const { mods, key } = split(accelerator.toLowerCase());
  const held = new Set(mods.map((m) => (!mac && m === "ctrl" ? "mod" : m)));
  const name = key === "" || key === "+" ? "plus" : key;
  return [...MODIFIERS.filter((m) => held.has(m)), name].join("+");
}

/** Whether two accelerators are one press. */
export function sameKeys(a: string, b: string, mac: boolean): boolean {
  return normalizeAccelerator(a, mac) === normalizeAccelerator(b, mac);
}

/** The fields of a key press these helpers read. */
export interface Press {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  getModifierState?: (name: string) => boolean;
}

/**
 * Every accelerator a press answers to, in normal form; empty for AltGr and
 * for presses that name no key. Command keys match against this list.
 */
export function pressAccelerators(press: Press, mac: boolean): string[] {
  if (altGraph(press.ctrlKey, press.altKey, press.getModifierState?.bind(press), mac)) return [];
  const mods: string[] = [];
  if (mac ? press.metaKey : press.ctrlKey) mods.push("mod");
  if (mac && press.ctrlKey) mods.push("ctrl");
  if (press.altKey) mods.push("alt");
  if (press.shiftKey) mods.push("shift");
  return keyNames(press.key, press.code, press.altKey).map((name) =>
    [...mods, name === "+" ? "plus" : name].join("+"),
  );
}

/** Whether a press runs a command bound to `accelerator` or one of `alternates`. */
export function pressMatches(press: Press, keys: readonly string[], mac: boolean): boolean {
  if (keys.length === 0) return false;
  const pressed = pressAccelerators(press, mac);
  if (pressed.length === 0) return false;
  const wanted = new Set(keys.map((k) => normalizeAccelerator(k, mac)));
  return pressed.some((p) => wanted.has(p));
}

/** Whether a press runs `accelerator` on this platform. AltGr never matches. */
export function acceleratorMatches(accelerator: string, press: Press, mac: boolean): boolean {
  return pressMatches(press, [accelerator], mac);
}

/**
 * Whether a press can be no accelerator at all: no modifier, AltGr, or only
 * Alt (with or without Shift) on a key that types a character. Such presses
 * are never looked up, so typing costs nothing.
 */
export function isTypingPress(press: Press, mac: boolean): boolean {
  if (altGraph(press.ctrlKey, press.altKey, press.getModifierState?.bind(press), mac)) return true;
  if (!press.ctrlKey && !press.metaKey && !press.altKey) return true;
  if (press.altKey && !press.ctrlKey && !press.metaKey) {
    const names = keyNames(press.key, press.code, true);
    return names.length > 0 && names.every((name) => [...name].length === 1);
  }
  return false;
}

/** What recording a press gives: an accelerator, the AltGr refusal, or nothing yet. */
export type Recorded = { accelerator: string } | { altGr: true } | null;

/**
 * The accelerator a press records as, in canonical order. With Shift a digit
 * or mark is the US key it sits on, so Ctrl+Shift+1 is "mod+shift+1" whatever
 * the layout typed. A modifier alone or a press that would type gives null.
 */
export function recordAccelerator(press: Press, mac: boolean): Recorded {
  if (altGraph(press.ctrlKey, press.altKey, press.getModifierState?.bind(press), mac)) return { altGr: true };
  const names = keyNames(press.key, press.code, press.altKey);
  const name = press.shiftKey && names.length > 1 ? names[1] : names[0];
  if (!name || name === "escape") return null;
  if (!mac && (press.key === "Meta" || press.key === "OS")) return null;
  const mods: string[] = [];
  if (mac ? press.metaKey : press.ctrlKey) mods.push("mod");
  if (mac && press.ctrlKey) mods.push("ctrl");
  if (press.altKey) mods.push("alt");
  if (press.shiftKey) mods.push("shift");
  const hasMain = mods.includes("mod") || mods.includes("ctrl");
  if (!hasMain && !(press.altKey && [...name].length > 1)) return null;
  return { accelerator: [...mods, name === "+" ? "plus" : name].join("+") };
}
