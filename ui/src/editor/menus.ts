/**
 * The source view's context menu rows, and the helpers both views' menus
 * share: putting back what a menu was opened on before a row runs, and
 * whether the pointer lies on the drawn boxes of a range.
 */
import type { MenuItem } from "../components/ContextMenu";
import { t } from "../i18n/translate";
import { inDesktop, onMac } from "../services/bridge";

/** Whether the system draws menus with its own rows: only inside the desktop shell on macOS. */
export function systemMenus(): boolean {
  return inDesktop() && onMac();
}

/** What the source view's menu rows do. */
export interface SourceMenuActions {
  cut(): void;
  copy(): void;
  copyAsText(): void;
  paste(): void;
  selectAll(): void;
  find(): void;
}

const SERVICES: MenuItem = { id: "source.services", label: "menu.services", system: "Services", run: () => {} };

/** The groups of the source view's menu; copying rows are disabled when nothing is selected. */
export function sourceMenu(actions: SourceMenuActions, nothingSelected: boolean, system: boolean): MenuItem[][] {
  const row = (name: keyof SourceMenuActions, label: string, extra: Partial<MenuItem> = {}): MenuItem => ({
    id: `source.${name}`, label: t(label), run: () => actions[name](), ...extra,
  });
  const groups: MenuItem[][] = [
    [
      row("cut", "menu.cut", { disabled: nothingSelected, system: system ? "Cut" : undefined }),
      row("copy", "menu.copy", { disabled: nothingSelected, system: system ? "Copy" : undefined }),
      row("copyAsText", "ui.copyAsText", { disabled: nothingSelected }),
      row("paste", "menu.paste", { system: system ? "Paste" : undefined }),
      row("selectAll", "menu.selectAll"),
    ],
    [row("find", "ui.findReplace")],
  ];
  if (system) groups.push([{ ...SERVICES, label: t(SERVICES.label) }]);
  return groups;
}

/** Every row, children included, first calls `restore` and then runs. */
export function restoringFirst(groups: MenuItem[][], restore: () => void): MenuItem[][] {
  const wrap = (item: MenuItem): MenuItem => ({
    ...item,
    run: () => {
      restore();
      item.run();
    },
    children: item.children?.map(wrap),
  });
  return groups.map((group) => group.map(wrap));
}

/** Whether window point (x, y) lies inside or on the edge of a box the range from `start` to `end` is drawn in; never throws. */
export function drawnOver(start: { node: Node; offset: number }, end: { node: Node; offset: number }, x: number, y: number): boolean {
  try {
    const range = document.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset);
    for (const box of Array.from(range.getClientRects())) {
      if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return true;
    }
    return false;
  } catch {
    return false;
  }
}
