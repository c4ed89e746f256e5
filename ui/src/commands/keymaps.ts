/**
 * The three keymaps a writer can start from. Each is written as if its keys
 * had been recorded by hand, so choosing one is the same as setting those
 * shortcuts, and the program's own keymap is the empty map.
 */
import { sameKeys } from "./accelerator";
import type { Shortcuts } from "./shortcuts";

export type KeymapId = "kavelu" | "typora" | "vscode";

/** The keymaps in the order the settings list them, with their product names. */
export const KEYMAPS: ReadonlyArray<{ id: KeymapId; name: string }> = [
  { id: "kavelu", name: "Kavelu" },
  { id: "typora", name: "Typora" },
  { id: "vscode", name: "VS Code" },
];

const TYPORA_MAC: Shortcuts = {
  "format.blockquote": "mod+alt+q",
  "format.ordered_list": "mod+alt+o",
  "format.bullet_list": "mod+alt+u",
  "view.mode.source": "mod+/",
  "view.sidebar": "mod+shift+l",
};

const TYPORA_OTHER: Shortcuts = {
  "format.blockquote": "mod+shift+q",
  "format.ordered_list": "mod+shift+[",
  "format.bullet_list": "mod+shift+]",
  "format.inlineCode": "mod+shift+`",
  "format.paragraph": "mod+0",
  "view.mode.source": "mod+/",
  "view.sidebar": "mod+shift+l",
  "view.zoomIn": "mod+shift+=",
  "view.zoomOut": "mod+shift+-",
  "view.zoomReset": "mod+shift+0",
  "file.quickOpen": "mod+p",
  "document.print": null,
};

const VSCODE: Shortcuts = {
  "file.quickOpen": "mod+p",
  "document.print": null,
  "view.palette": "mod+shift+p",
  "file.openPath": null,
};

function table(id: KeymapId, mac: boolean): Shortcuts {
  if (id === "typora") return mac ? TYPORA_MAC : TYPORA_OTHER;
  if (id === "vscode") return VSCODE;
  return {};
}

/** A copy of the keymap for this platform. */
export function keymap(id: KeymapId, mac: boolean): Shortcuts {
  return { ...table(id, mac) };
}

/** The keymap the shortcuts are exactly (same ids, same keys), or null for the writer's own. */
export function keymapOf(shortcuts: Shortcuts, mac: boolean): KeymapId | null {
  const ids = Object.keys(shortcuts);
  for (const { id } of KEYMAPS) {
    const map = table(id, mac);
    if (Object.keys(map).length !== ids.length) continue;
    const same = ids.every((key) => {
      if (!Object.hasOwn(map, key)) return false;
      const a = map[key];
      const b = shortcuts[key];
      if (a === null || b === null) return a === b;
      return sameKeys(a, b, mac);
    });
    if (same) return id;
  }
  return null;
}
