/**
 * The built-in themes and the theme in force: which id the settings resolve to, how
 * it is put on the page and the native window, reading colours back for the title
 * bar and for a duplicate, and following the system's light or dark appearance.
 * Every colour is a token of the one sheet (`tokens.css`); a theme only sets values.
 */
import sheet from "./tokens.css?raw";
import "./tokens.css";
import { useSyncExternalStore } from "react";
import { callShell, inDesktop, listen } from "../services/bridge";

/** The theme setting's value for following the system's light or dark appearance. */
export const AUTO = "auto";

/** The page event the desktop sends every window when the system's appearance changes. */
export const AppearanceEvent = "kavelu:appearance";

export interface BuiltinTheme {
  readonly id: string;
  readonly dark: boolean;
  /** The message key of its name. */
  readonly labelKey: string;
}

/** The six built-in themes, in the order the settings list them. */
export const builtinThemes: readonly BuiltinTheme[] = [
  { id: "kavelu", dark: false, labelKey: "ui.themeKavelu" },
  { id: "violet", dark: false, labelKey: "ui.themeViolet" },
  { id: "paper", dark: false, labelKey: "ui.themePaper" },
  { id: "sky", dark: false, labelKey: "ui.themeSky" },
  { id: "night", dark: true, labelKey: "ui.themeNight" },
  { id: "violet-night", dark: true, labelKey: "ui.themeVioletNight" },
];

/** What the settings say of the theme: an id or `AUTO`, and the pair followed under `AUTO`. */
export interface ThemeChoice {
  theme: string;
  themeLight: string;
  themeDark: string;
}

/** The theme shown when the choice names none. */
export const FallbackTheme = "paper";

/** The built-in theme of an id, if it is one. */
export function builtinTheme(id: string): BuiltinTheme | undefined {
  return builtinThemes.find((theme) => theme.id === id);
}

/**
 * Every custom-property name the built-in sheet declares, in order of first
 * appearance: each line that begins with "--", a name and ":".
 */
export function tokenNamesOf(text: string): string[] {
  const names = new Set<string>();
  for (const line of text.split("\n")) {
    const match = /^\s*(--[A-Za-z0-9_-]+)\s*:/.exec(line);
    if (match) names.add(match[1]!);
  }
  return [...names];
}

/** The built-in sheet's token names. */
export const tokenNames: readonly string[] = tokenNamesOf(sheet);

/**
 * The colours the window is painted with now: each token's computed value on the
 * root element, keyed by its name without the leading "--"; empty ones left out.
 */
export function palette(root: HTMLElement = document.documentElement): Record<string, string> {
  const style = getComputedStyle(root);
  const colours: Record<string, string> = {};
  for (const name of tokenNames) {
    const value = style.getPropertyValue(name).trim();
    if (value) colours[name.slice(2)] = value;
  }
  return colours;
}

/** A colour as 0–255 channels. */
export interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

/**
 * Reads a hexadecimal or rgb()/rgba() colour; nothing for anything else (named
 * colours, hsl(), gradients, an empty text).
 */
export function parseColor(text: string): Rgba | null {
  const value = text.trim();
  const hex = /^#([0-9a-fA-F]{3,8})$/.exec(value);
  if (hex) {
    let digits = hex[1]!;
    if (![3, 4, 6, 8].includes(digits.length)) return null;
    if (digits.length <= 4) digits = [...digits].map((d) => d + d).join("");
    const at = (i: number) => parseInt(digits.slice(i, i + 2), 16);
    return { r: at(0), g: at(2), b: at(4), a: digits.length === 8 ? at(6) : 255 };
  }
  const functional = /^rgba?\(([^()]*)\)$/i.exec(value);
  if (!functional) return null;
  const parts = functional[1]!.split(/[\s,/]+/).filter((part) => part !== "");
  if (parts.length !== 3 && parts.length !== 4) return null;
  const channels: number[] = [];
  for (const [index, part] of parts.entries()) {
    const percent = part.endsWith("%");
    const number = Number(percent ? part.slice(0, -1) : part);
    if (!Number.isFinite(number) || (percent && part.length === 1)) return null;
    const fraction = percent ? number / 100 : index === 3 ? number : number / 255;
    channels.push(Math.floor(Math.min(1, Math.max(0, fraction)) * 255 + 0.5));
  }
  return { r: channels[0]!, g: channels[1]!, b: channels[2]!, a: channels[3] ?? 255 };
}

/** The token the title bar takes: the page's ground when immersive, else the bars'. */
export function titleBarToken(immersive: boolean): string {
  return immersive ? "--surface" : "--bar";
}

/** The title bar's colour, read through `read` (a token name to its value). */
export function titleBarColor(read: (token: string) => string, immersive: boolean): Rgba | null {
  return parseColor(read(titleBarToken(immersive)));
}

let desktopDark: boolean | null = null;
const appearanceListeners = new Set<() => void>();

function takeDesktopReading(dark: boolean): void {
  desktopDark = dark;
  for (const listener of [...appearanceListeners]) listener();
}

function mediaDark(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
}

/**
 * Whether the system prefers a dark appearance: the desktop's reading once it has
 * answered (it follows the system's settings portal), else the page's media query.
 */
export function systemPrefersDark(): boolean {
  return desktopDark ?? mediaDark();
}

/**
 * Asks the desktop for the system's appearance and keeps following it; answers the
 * function that stops. `changed` runs on every change after the first answer.
 * Outside the desktop only the media query is followed.
 */
export function followSystemAppearance(changed: () => void): () => void {
  const stops: (() => void)[] = [];
  if (inDesktop()) {
    let stopped = false;
    stops.push(() => (stopped = true));
    stops.push(
      listen<{ dark?: unknown }>(AppearanceEvent, (payload) => {
        if (typeof payload?.dark !== "boolean" || payload.dark === desktopDark) return;
        takeDesktopReading(payload.dark);
        changed();
      }),
    );
    callShell<{ dark?: unknown }>("app.appearance").then(
      (answer) => {
        if (stopped || typeof answer?.dark !== "boolean" || answer.dark === desktopDark) return;
        takeDesktopReading(answer.dark);
        changed();
      },
      () => undefined,
    );
  }
  if (typeof matchMedia === "function") {
    const query = matchMedia("(prefers-color-scheme: dark)");
    const onChange = () => {
      if (desktopDark === null) changed();
    };
    query.addEventListener?.("change", onChange);
    stops.push(() => query.removeEventListener?.("change", onChange));
  }
  return () => stops.forEach((stop) => stop());
}

function subscribeAppearance(listener: () => void): () => void {
  appearanceListeners.add(listener);
  const query = typeof matchMedia === "function" ? matchMedia("(prefers-color-scheme: dark)") : null;
  query?.addEventListener?.("change", listener);
  return () => {
    appearanceListeners.delete(listener);
    query?.removeEventListener?.("change", listener);
  };
}

/** Whether the system prefers a dark appearance, re-rendering the caller when that changes. */
export function useSystemDark(): boolean {
  return useSyncExternalStore(subscribeAppearance, systemPrefersDark, systemPrefersDark);
}

/** Forgets the desktop's reading (tests). */
export function resetSystemAppearance(): void {
  desktopDark = null;
}

/**
 * The theme id in force: the chosen one, or under `AUTO` the dark or light choice
 * for the system's appearance ("paper" when that choice is empty).
 */
export function resolveTheme(choice: ThemeChoice, dark: boolean = systemPrefersDark()): string {
  if (choice.theme !== AUTO) return choice.theme;
  return (dark ? choice.themeDark : choice.themeLight) || FallbackTheme;
}

/**
 * Puts a theme on the window: `data-theme` and `color-scheme` on the root (so the
 * web view's own scroll bars, controls and caret follow), then the native window's
 * theme and background from the title bar's token. `dark` defaults to the built-in
 * theme's darkness, light for any other id. Native failures leave the page themed.
 */
export function applyTheme(id: string, dark?: boolean, immersive = false): void {
  const darkness = dark ?? builtinTheme(id)?.dark ?? false;
  const root = document.documentElement;
  root.setAttribute("data-theme", id);
  root.style.colorScheme = darkness ? "dark" : "light";
  const style = getComputedStyle(root);
  const colour = titleBarColor((token) => style.getPropertyValue(token), immersive);
  if (!inDesktop()) return;
  void callShell("window.set_theme", { theme: darkness ? "dark" : "light" })
    .then(() => (colour ? callShell("window.set_background_color", { color: [colour.r, colour.g, colour.b, colour.a] }) : undefined))
    .catch(() => undefined);
}

/**
 * Calls `callback` on every change of the system's appearance while the choice is
 * `AUTO`; watches nothing otherwise. Answers the function that stops watching.
 */
export function watchTheme(choice: ThemeChoice, callback: () => void): () => void {
  if (choice.theme !== AUTO) return () => {};
  return followSystemAppearance(callback);
}
