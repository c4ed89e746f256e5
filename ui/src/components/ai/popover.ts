/**
 * What the assistant's popovers share: whether a popover was open when a
 * press began (the press on its own button first closes it as a press
 * outside, so the state at the start decides what a click does), and the
 * place of a popover beside its button, kept inside the window.
 */
import { useEffect, useRef } from "react";

/** Space kept between a popover and the window's edges. */
export const EDGE_ROOM = 8;

/**
 * For a click on a popover's button: whether the popover was open when the
 * click's press began (for a click without a press, from the keyboard,
 * whether it is open now). It listens before any dismissing listener
 * registered after it.
 */
export function useOpenAtPress(open: boolean): () => boolean {
  const now = useRef(open);
  now.current = open;
  const atPress = useRef<boolean | null>(null);
  useEffect(() => {
    const remember = () => {
      atPress.current = now.current;
    };
    window.addEventListener("pointerdown", remember, true);
    return () => window.removeEventListener("pointerdown", remember, true);
  }, []);
  return useRef(() => {
    const was = atPress.current ?? now.current;
    atPress.current = null;
    return was;
  }).current;
}

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/**
 * Where a popover of `size` goes under (or, with room too short below, over)
 * a button: `gap` pixels from it, starting at the button's line start (its
 * right edge less the width in a right-to-left window), kept `EDGE_ROOM` from
 * the sides; over the button it never comes closer than `EDGE_ROOM` to the top.
 */
export function placeBeside(
  button: Box,
  size: { width: number; height: number },
  window: { width: number; height: number },
  rtl: boolean,
  gap: number,
  flip: boolean,
): { left: number; top: number } {
  const start = rtl ? button.right - size.width : button.left;
  const left = Math.max(EDGE_ROOM, Math.min(start, window.width - size.width - EDGE_ROOM));
  let top = button.bottom + gap;
  if (flip && top + size.height > window.height - EDGE_ROOM) top = Math.max(EDGE_ROOM, button.top - gap - size.height);
  return { left, top };
}

export const isRtl = (): boolean => typeof document !== "undefined" && document.documentElement.dir === "rtl";

/**
 * A radio button's handlers that choose on the click itself. In the web view a
 * click on a radio of a group that was drawn again from outside an event (an
 * answer of the engine) can come without a change event, which would drop the
 * writer's choice; the click always comes, from the pointer, a label or the
 * arrow keys.
 */
export function radioChoice(checked: boolean, choose: () => void): { checked: boolean; onChange: () => void; onClick: () => void } {
  return { checked, onChange: () => undefined, onClick: () => !checked && choose() };
}

/** A switch's handlers by the same rule: the click turns it, whether or not a change event follows. */
export function switchChoice(checked: boolean, turn: (on: boolean) => void): { checked: boolean; onChange: () => void; onClick: () => void } {
  return { checked, onChange: () => undefined, onClick: () => turn(!checked) };
}
