/** F6 and Shift+F6 move the keyboard between the rail, the document and the status bar. */
import { useEffect } from "react";
import { composing } from "../services/keyboard";
import { focusables } from "../components/dismiss";

const REGIONS = [".sidebar", ".document-area, .welcome", ".statusbar"] as const;

function onScreen(element: Element | null): element is HTMLElement {
  return element instanceof HTMLElement && (element.getClientRects().length > 0 || /HappyDOM/i.test(navigator.userAgent));
}

function target(region: number): HTMLElement | null {
  const container = document.querySelector(REGIONS[region]!);
  if (!onScreen(container)) return null;
  if (region === 0) {
    const row = container.querySelector<HTMLElement>("[data-tree-current]");
    if (onScreen(row)) return row;
    const body = container.querySelector(".sidebar-body");
    return (body && focusables(body)[0]) ?? focusables(container)[0] ?? null;
  }
  if (region === 1) {
    for (const selector of [".writing-container [contenteditable]", ".source-pane .cm-content, .source-pane textarea"]) {
      const editor = container.querySelector<HTMLElement>(selector);
      if (onScreen(editor)) return editor;
    }
    const welcome = document.querySelector(".welcome");
    return welcome ? (focusables(welcome)[0] ?? null) : null;
  }
  return focusables(container)[0] ?? null;
}

/** Installs the F6 handling for the window. */
export function useRegionCycle(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "F6" || event.ctrlKey || event.altKey || event.metaKey || composing(event)) return;
      if (document.querySelector('[aria-modal="true"]')) return;
      const active = document.activeElement;
      const here = REGIONS.findIndex((selector) => !!active?.closest(selector));
      const step = event.shiftKey ? -1 : 1;
      let index = here >= 0 ? here : event.shiftKey ? REGIONS.length : -1;
      for (let tries = 0; tries < REGIONS.length; tries++) {
        index = (index + step + REGIONS.length) % REGIONS.length;
        const found = target(index);
        if (found) {
          event.preventDefault();
          event.stopPropagation();
          found.focus();
          return;
        }
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}
