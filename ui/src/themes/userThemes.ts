/**
 * The writer's own themes as the engine lists them, turned into one style sheet in
 * the page after the built-in one: each theme's faces, its token block on its id and
 * its style sheet (already scoped by the engine to that theme's writing surface).
 */
import type { LocalizedMessage } from "../services/errors";
import { builtinTheme } from "./themes";

/** One theme folder of the data folder, as the `themes` request answers it. */
export interface UserTheme {
  id: string;
  name: string;
  dark: boolean;
  /** Token names without "--" to colours, checked by the engine. */
  tokens: Record<string, string>;
  fonts: { interface: string; writing: string; code: string };
  /** [family, data URL] of each font file. */
  faces: [string, string][];
  css: string;
  problem: LocalizedMessage | null;
}

/** The id of the page's style element that holds the user themes. */
export const UserThemesElement = "kavelu-user-themes";

const FontRoles = [
  ["interface", "--font-interface"],
  ["writing", "--font-writing"],
  ["code", "--font-code"],
] as const;

/** The themes whose id is not a built-in one (a folder named "sky" neither repaints nor doubles "sky"), order kept. */
export function ownThemes(themes: readonly UserTheme[]): UserTheme[] {
  return themes.filter((theme) => !builtinTheme(theme.id));
}

/** The style sheet of the themes, in list order; nothing is escaped here, the engine checked every value. */
export function themeStylesheet(themes: readonly UserTheme[]): string {
  const pieces: string[] = [];
  for (const theme of themes) {
    for (const [family, url] of theme.faces) {
      pieces.push(`@font-face { font-family: '${family}'; src: url('${url}') format('woff2'); font-display: swap; }`);
    }
    const declarations = Object.entries(theme.tokens).map(([name, value]) => `  --${name}: ${value};`);
    for (const [role, property] of FontRoles) {
      if (theme.fonts[role]) declarations.push(`  ${property}: ${theme.fonts[role]};`);
    }
    if (declarations.length > 0) pieces.push(`[data-theme='${theme.id}'] {\n${declarations.join("\n")}\n}`);
    if (theme.css) pieces.push(theme.css);
  }
  return pieces.join("\n");
}

/** Puts the themes' sheet into the page's head, replacing the last one; removes the element when the sheet is empty. */
export function applyUserThemes(themes: readonly UserTheme[], doc: Document = document): void {
  const text = themeStylesheet(themes);
  let element = doc.getElementById(UserThemesElement);
  if (!text) {
    element?.remove();
    return;
  }
  if (!element) {
    element = doc.createElement("style");
    element.id = UserThemesElement;
    doc.head.appendChild(element);
  }
  element.textContent = text;
}

/** Whether a file event's paths touch a folder named "themes" (any such folder, "/" or "\" apart). */
export function touchesThemes(paths: readonly string[]): boolean {
  return paths.some((path) => /[/\\]themes[/\\]/.test(path));
}
