/**
 * The browser-key guard. The window is a web view, which would reload on F5,
 * print on Ctrl+P, open its own find bar on Ctrl+F, zoom the whole interface
 * on Ctrl+= and go back on Alt+Left or the mouse's back button. The guard
 * refuses those defaults before the web view acts, without taking the press
 * away from the program's own commands on the same keys.
 */
import { altGraph, keyNames } from "./keyboard";
import { inDesktop, onMac } from "./bridge";

/** The keys refused with Ctrl alone: reload, print, find, find again, source, downloads, open, save, zoom. */
export const CONTROL: ReadonlySet<string> = new Set(["r", "p", "f", "g", "u", "j", "o", "s", "0", "-", "=", "+"]);

/** What the guard reads of a press. */
export interface KeyStroke {
  key: string;
  code: string;
  getModifierState?: (name: string) => boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/** Whether the press is a browser key the window refuses; `keepDevtools` in a development build. */
export function isBrowserAccelerator(press: KeyStroke, keepDevtools: boolean): boolean {
  const key = press.key.toLowerCase();
  if (key === "f5" || key === "f3") return true;
  if (key === "f7") return !press.ctrlKey && !press.altKey && !press.metaKey;
  if (key === "f12") return !keepDevtools;
  if (altGraph(press.ctrlKey, press.altKey, press.getModifierState?.bind(press), false)) return false;
  if (press.altKey && !press.ctrlKey && !press.metaKey) return key === "arrowleft" || key === "arrowright";
  if (!press.ctrlKey || press.altKey || press.metaKey) return false;
  const names = keyNames(press.key, press.code, false);
  if (press.shiftKey) {
    return names.some((n) => n === "r" || n === "+" || n === "=" || (!keepDevtools && (n === "i" || n === "j")));
  }
  return names.some((n) => CONTROL.has(n));
}

const swallowed = new WeakSet<Event>();

/** True when the guard is what cancelled this press. */
export function swallowedBrowserKey(event: Event): boolean {
  return swallowed.has(event);
}

let keysInstalled = false;
let mouseInstalled = false;

/** Installs the key guard once, inside the desktop shell and off macOS. */
export function installBrowserKeyGuard(keepDevtools = import.meta.env.DEV): void {
  if (keysInstalled || !inDesktop() || onMac()) return;
  keysInstalled = true;
  window.addEventListener(
    "keydown",
    (event) => {
      if (!isBrowserAccelerator(event, keepDevtools)) return;
      swallowed.add(event);
      event.preventDefault();
    },
    true,
  );
}

/** Installs the mouse guard once: the back and forward buttons do nothing. */
export function installMouseHistoryGuard(): void {
  if (mouseInstalled) return;
  mouseInstalled = true;
  const refuse = (event: MouseEvent) => {
    if (event.button === 3 || event.button === 4) event.preventDefault();
  };
  for (const type of ["mousedown", "mouseup", "auxclick"] as const) window.addEventListener(type, refuse, true);
}
