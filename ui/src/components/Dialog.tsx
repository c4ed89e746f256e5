import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { focusables, useEscape, useFocusReturn } from "./dismiss";
import { useOverlayScrollbar } from "./scrollbar";

/** The length of the closing transition. */
export const EXIT_MS = 90;

export type DialogSize = "small" | "medium" | "wide" | "large";

export interface DialogProps {
  /** The accessible name, or the id of the element that names the dialog. */
  label?: string;
  labelledBy?: string;
  size?: DialogSize;
  className?: string;
  /** No scrim, no focus trap, nothing sent on close. */
  modeless?: boolean;
  onClose: () => void;
  /** Called once, when the departure begins, whichever way out was taken. */
  onLeave?: () => void;
  children: (close: () => void) => ReactNode;
}

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * The one dialog frame. It opens on its first field, keeps Tab inside while
 * modal, and leaves once (Escape, the scrim or the contents' `close`),
 * calling `onClose` after its closing transition. Gone, it hands the keyboard
 * back to what held it when it opened, or to the document.
 */
export function Dialog({ label, labelledBy, size = "small", className, modeless = false, onClose, onLeave, children }: DialogProps) {
  const [state, setState] = useState<"opening" | "open" | "closing">("opening");
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLElement | null>(null);
  const leaving = useRef(false);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;
  const latestLeave = useRef(onLeave);
  latestLeave.current = onLeave;

  const close = useCallback(() => {
    if (leaving.current) return;
    leaving.current = true;
    latestLeave.current?.();
    if (reducedMotion()) {
      latestClose.current();
      return;
    }
    setState("closing");
    setTimeout(() => latestClose.current(), EXIT_MS);
  }, []);

  // A frame on its way out no longer answers Escape, which belongs to whatever opened as it left.
  useEscape(close, state !== "closing");

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    body.current = element.querySelector(":scope > .dialog-body, :scope > form > .dialog-body") ?? element.querySelector(".dialog-body");
    if (modeless || element.contains(document.activeElement)) return;
    const all = focusables(element);
    const field = all.find((el) => /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName));
    (field ?? all[0])?.focus();
  }, [modeless]);

  useEffect(() => {
    const frame = requestAnimationFrame(() => setState((s) => (s === "opening" ? "open" : s)));
    return () => cancelAnimationFrame(frame);
  }, []);

  useFocusReturn();

  useOverlayScrollbar(body);

  const trapTab = (event: React.KeyboardEvent) => {
    if (modeless || event.key !== "Tab" || !panel.current) return;
    const all = focusables(panel.current);
    if (!all.length) return;
    const first = all[0]!;
    const last = all[all.length - 1]!;
    if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    }
  };

  const frame = (
    <div
      ref={panel}
      className={`dialog dialog-${size}${className ? ` ${className}` : ""}`}
      role="dialog"
      aria-modal={modeless ? undefined : true}
      aria-label={labelledBy ? undefined : label}
      aria-labelledby={labelledBy}
      data-state={state}
      onKeyDown={trapTab}
    >
      {children(close)}
    </div>
  );
  if (modeless) return frame;
  return (
    <div
      className="dialog-scrim"
      data-state={state}
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      {frame}
    </div>
  );
}
