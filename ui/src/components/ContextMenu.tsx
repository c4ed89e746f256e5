import { useLayoutEffect, useRef, useState } from "react";
import type { MenuItem } from "../services/menu";
import { useDismiss } from "./dismiss";
import { rovingStep } from "../services/roving";
import { useOverlayScrollbar } from "./scrollbar";

export type { MenuItem };

/** Where a menu was asked for, in window coordinates. */
export interface MenuSpot {
  x: number;
  y: number;
}

/** Whether a press asks for a menu without a pointer (the menu key, Shift+F10). */
export function isMenuKey(event: { key: string; shiftKey: boolean }): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

/** Where a menu asked for by keyboard belongs: 12 px in from the element's start edge, 4 px above its bottom. */
export function spotAt(element: Element): MenuSpot {
  const box = element.getBoundingClientRect();
  const rtl = document.documentElement.dir === "rtl";
  return { x: rtl ? box.right - 12 : box.left + 12, y: box.bottom - 4 };
}

/** The menu's place once its size is known: just far enough in to end 8 px inside the window. */
export function fitMenu(at: MenuSpot, width: number, height: number, windowWidth: number, windowHeight: number): MenuSpot {
  return {
    x: Math.max(8, Math.min(at.x, windowWidth - width - 8)),
    y: Math.max(8, Math.min(at.y, windowHeight - height - 8)),
  };
}

/** The rows of an open menu that can take the keyboard, in order. */
function enabledRows(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"], [role="menuitemcheckbox"], [role="menuitemradio"]')].filter(
    (row) => !(row as HTMLButtonElement).disabled && row.getAttribute("aria-disabled") !== "true",
  );
}

/**
 * The keys of an open menu, whose rows are no Tab stops of their own: Down and Up
 * step through the enabled rows and round the ends, Home and End go to the first and
 * the last, and Tab leaves the menu by `leave` (which closes it and gives the keyboard
 * back). Answers whether the key was the menu's.
 */
export function menuKey(event: React.KeyboardEvent, menu: HTMLElement, leave: () => void): boolean {
  if (event.key === "Tab") {
    event.preventDefault();
    leave();
    return true;
  }
  const rows = enabledRows(menu);
  const at = rows.indexOf(document.activeElement as HTMLElement);
  const next = rovingStep(event.key, at, rows.length, { orientation: "vertical", wrap: true });
  if (next === null) return false;
  event.preventDefault();
  rows[next]!.focus();
  return true;
}

/** Puts the keyboard on the first enabled row of a menu that has just opened. */
export function focusFirstRow(menu: HTMLElement | null): void {
  if (menu) enabledRows(menu)[0]?.focus();
}

export interface ContextMenuProps {
  at: MenuSpot;
  groups: MenuItem[][];
  close: () => void;
}

/** The page's own menu, drawn over the whole window at the pointer. */
export function ContextMenu({ at, groups, close }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const opener = useRef<Element | null>(typeof document === "undefined" ? null : document.activeElement);
  const used = useRef(false);
  const [spot, setSpot] = useState(at);
  const [unfolded, setUnfolded] = useState<string | null>(null);
  const shown = groups.filter((g) => g.length > 0);

  const leave = () => {
    close();
    const back = opener.current;
    if (!used.current && back instanceof HTMLElement && back.isConnected) back.focus();
  };
  useDismiss(true, menu, leave, { own: true });
  useOverlayScrollbar(menu);

  useLayoutEffect(() => {
    const element = menu.current;
    if (!element) return;
    const box = element.getBoundingClientRect();
    setSpot(fitMenu(at, box.width, box.height, window.innerWidth, window.innerHeight));
    focusFirstRow(element);
  }, [at]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (menu.current) menuKey(event, menu.current, leave);
  };

  const choose = (item: MenuItem) => {
    if (item.children) {
      setUnfolded((current) => (current === item.id ? null : item.id));
      return;
    }
    used.current = true;
    close();
    item.run();
  };

  const row = (item: MenuItem, depth: number) => (
    <button
      key={item.id}
      type="button"
      role="menuitem"
      tabIndex={-1}
      className="menu-row"
      data-action={item.id}
      disabled={item.disabled}
      style={depth ? { paddingInlineStart: `${12 + depth * 14}px` } : undefined}
      aria-expanded={item.children ? unfolded === item.id : undefined}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => choose(item)}
    >
      {item.label}
      {item.children && <span className="menu-arrow">{unfolded === item.id ? "▾" : "▸"}</span>}
    </button>
  );

  return (
    <div
      ref={menu}
      className="context-menu"
      role="menu"
      style={{ left: spot.x, top: spot.y }}
      onKeyDown={onKeyDown}
    >
      {shown.map((group, i) => (
        <div key={i} role="group" className="menu-group">
          {i > 0 && <hr className="menu-rule" />}
          {group.map((item) => (
            <div key={item.id}>
              {row(item, 0)}
              {item.children && unfolded === item.id && item.children.map((child) => row(child, 1))}
            </div>
          ))}
        </div>
      ))}
    </div>
  );
}
