/**
 * Menus drawn by the system: a page menu's rows become one native menu shown
 * at the pointer. Outside the desktop program there is no system menu, so
 * `popupContextMenu` fails and callers draw the page's menu instead.
 */
import type { MenuItem } from "./menu";
import { callShell, inDesktop } from "./bridge";

const KEY_NAMES: Record<string, string> = {
  ",": "Comma", ".": "Period", "\\": "Backslash", "/": "Slash", "=": "Equal", "-": "Minus",
  ";": "Semicolon", "'": "Quote", "[": "BracketLeft", "]": "BracketRight", "`": "Backquote",
  tab: "Tab", enter: "Enter", space: "Space",
  arrowup: "ArrowUp", arrowdown: "ArrowDown", arrowleft: "ArrowLeft", arrowright: "ArrowRight",
};
const MODIFIER_NAMES: Record<string, string> = { mod: "CmdOrCtrl", ctrl: "Control", shift: "Shift", alt: "Alt" };

/** A command accelerator in the system menu's notation; undefined when its key has no system name. */
export function accelerator(value: string | undefined): string | undefined {
  if (!value) return undefined;
  const parts = value.split("+");
  const key = parts.pop()!;
  const name = KEY_NAMES[key] ?? (/^[a-z0-9]$/i.test(key) ? key.toUpperCase() : undefined);
  if (!name) return undefined;
  return [...parts.map((p) => MODIFIER_NAMES[p] ?? p), name].join("+");
}

/** One entry of the native menu description. */
export type NativeMenuEntry =
  | { kind: "separator" }
  | { kind: "item"; id: string; text: string; enabled: boolean; accelerator?: string }
  | { kind: "submenu"; id: string; text: string; items: NativeMenuEntry[] };

/** The menu description handed to the platform layer in one call, and the actions by item id. */
export function buildNativeMenu(groups: MenuItem[][]): { items: NativeMenuEntry[]; actions: Map<string, () => void> } {
  const actions = new Map<string, () => void>();
  const convert = (row: MenuItem): NativeMenuEntry => {
    const id = `context.${row.id}`;
    if (row.children?.length) return { kind: "submenu", id, text: row.label, items: row.children.map(convert) };
    actions.set(id, row.run);
    const keys = accelerator(row.accelerator);
    return { kind: "item", id, text: row.label, enabled: !row.disabled, ...(keys ? { accelerator: keys } : {}) };
  };
  const items: NativeMenuEntry[] = [];
  groups.forEach((group, i) => {
    if (i > 0) items.push({ kind: "separator" });
    items.push(...group.map(convert));
  });
  return { items, actions };
}

/**
 * The desktop shell's menu: the whole menu is built in one call and shown at the
 * pointer; the answer comes once it has been dismissed, with the chosen item's id
 * or null. Opening a menu closes the one before it, which then answers null.
 */
function shellMenu(menu: { id: "context"; items: NativeMenuEntry[] }): Promise<string | null> {
  return callShell<string | null>("menu.popup", { id: menu.id, items: menu.items });
}

/**
 * The one function that reaches the platform layer: shows the menu and
 * answers the chosen item's id, or null when dismissed. It refuses outside the
 * desktop program and when the system cannot draw the menu; the caller then
 * draws the page's menu.
 */
export let showNativeMenu: (menu: { id: "context"; items: NativeMenuEntry[] }) => Promise<string | null> = async (menu) => {
  if (!inDesktop()) throw new Error("native menus are not available");
  return shellMenu(menu);
};

/** Replaces the platform hook (for tests). */
export function setNativeMenuHost(host: typeof showNativeMenu): void {
  showNativeMenu = host;
}

/** Shows the groups as a system menu; the chosen row runs one tick after the menu has gone. */
export async function popupContextMenu(groups: MenuItem[][]): Promise<void> {
  const { items, actions } = buildNativeMenu(groups);
  const chosen = await showNativeMenu({ id: "context", items });
  const action = chosen ? actions.get(chosen) : undefined;
  if (action) setTimeout(action, 0);
}

/** Shows the system menu, falling back to the page's own menu with the same rows. */
export async function showEditorMenu(groups: MenuItem[][], drawPageMenu: (groups: MenuItem[][]) => void): Promise<void> {
  try {
    await popupContextMenu(groups);
  } catch {
    drawPageMenu(groups.filter((g) => g.length > 0));
  }
}
