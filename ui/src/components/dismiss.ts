import { useEffect, useRef, useState, type RefObject } from "react";
import { composing } from "../services/keyboard";

/** The window event that hands the caret back to the document in front. */
export const FOCUS_EDITOR_EVENT = "kavelu:focus-editor";

/** Asks the workspace to put the caret back into the document, or into `editor`, one of its editors' text. */
export function focusEditor(editor?: HTMLElement): void {
  window.dispatchEvent(editor ? new CustomEvent(FOCUS_EDITOR_EVENT, { detail: editor }) : new Event(FOCUS_EDITOR_EVENT));
}

/** An editor's text, which takes the keyboard back through its editor. */
const EDITOR_TEXT = ".cm-content, .ProseMirror";

/**
 * The element that holds the keyboard, or null when nothing does: the focus is on the
 * page body, or on an element gone out of sight (a pane just hidden), where no key
 * typed would show.
 */
export function keyboardHolder(): HTMLElement | null {
  const active = typeof document === "undefined" ? null : document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body) return null;
  return active.getClientRects().length > 0 || isTestDom() ? active : null;
}

/** Whether an element is still on the page, shown, and took the focus when asked to. */
function takes(element: HTMLElement): boolean {
  if (!element.isConnected || element.closest("[hidden], [inert]")) return false;
  if (element.getClientRects().length === 0 && !isTestDom()) return false;
  element.focus({ preventScroll: true });
  return document.activeElement === element;
}

/**
 * Gives the keyboard back once a surface (a dialog, the palette) has gone: to
 * `opener`, what held it when the surface opened, while that is still on the page,
 * else to the document in front. A keyboard that already went elsewhere (a control
 * the closing surface's command focused) stays where it is.
 */
export function returnFocus(opener: HTMLElement | null): void {
  if (keyboardHolder()) return;
  if (opener?.matches(EDITOR_TEXT)) return focusEditor(opener);
  if (opener && takes(opener)) return;
  focusEditor();
}

/** Remembers what holds the keyboard as the calling surface first draws, and gives it back when the surface goes. */
export function useFocusReturn(): void {
  const [opener] = useState(keyboardHolder);
  useEffect(() => () => returnFocus(opener), [opener]);
}

/** Escape that nothing handled yet (and that is not an input method's) is swallowed and closes. */
export function useEscape(close: () => void, active = true): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || composing(event)) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}

/**
 * The closing rule every popover shares: a press or a context-menu request
 * outside, Escape, or the window losing focus (unless `blur` is off). Inside
 * is the popover's parent, which holds its button, unless `own` is on.
 */
export function useDismiss(
  active: boolean,
  popover: RefObject<HTMLElement | null>,
  close: () => void,
  { own = false, blur = true }: { own?: boolean; blur?: boolean } = {},
): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!active) return;
    const inside = (target: EventTarget | null) => {
      const element = popover.current;
      const scope = own ? element : (element?.parentElement ?? element);
      return !!scope && target instanceof Node && scope.contains(target);
    };
    const onPress = (event: Event) => {
      if (!inside(event.target)) latest.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || composing(event)) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current();
    };
    const onBlur = () => latest.current();
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("contextmenu", onPress, true);
    window.addEventListener("keydown", onKey, true);
    if (blur) window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("contextmenu", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [active, own, blur, popover]);
}

const FOCUSABLE =
  'input:not([type="hidden"]):not(:disabled), select:not(:disabled), textarea:not(:disabled), button:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])';

/** The focusable elements inside `root` that have a box on screen. */
export function focusables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && (el.getClientRects().length > 0 || !("offsetParent" in el) || isTestDom()),
  );
}

// happy-dom lays nothing out; treat every element as on screen there.
function isTestDom(): boolean {
  return typeof navigator !== "undefined" && /HappyDOM/i.test(navigator.userAgent);
}
