/**
 * Whether the pointer is over the window. Immersive mode keeps the status bar's
 * passing figures (the count, the AI share, the update entry) out of sight while
 * the writer's hand is elsewhere, so it needs to know when the pointer leaves.
 */
import { useEffect, useState } from "react";

/**
 * Whether a "mouseout" event means the pointer left the window: the page has no
 * element it moved to, and the point is not over a frame inside the page (moving
 * into a frame's own document also gives no element).
 */
export function leftWindow(event: MouseEvent): boolean {
  if (event.relatedTarget) return false;
  const { clientX: x, clientY: y } = event;
  if (x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight) return true;
  return document.elementFromPoint(x, y)?.tagName !== "IFRAME";
}

/**
 * Follows the pointer in and out of the window for the component's whole life, so
 * that the answer is right the moment immersive mode begins. Until the pointer
 * first moves nothing is known, and it counts as away.
 */
export function usePointerInWindow(): boolean {
  const [inside, setInside] = useState(false);
  useEffect(() => {
    let current = false;
    const set = (value: boolean) => {
      if (value === current) return;
      current = value;
      setInside(value);
    };
    const enter = () => set(true);
    const leave = (event: MouseEvent) => {
      if (leftWindow(event)) set(false);
    };
    window.addEventListener("pointermove", enter, { passive: true });
    document.addEventListener("mouseover", enter);
    document.addEventListener("mouseout", leave);
    return () => {
      window.removeEventListener("pointermove", enter);
      document.removeEventListener("mouseover", enter);
      document.removeEventListener("mouseout", leave);
    };
  }, []);
  return inside;
}
