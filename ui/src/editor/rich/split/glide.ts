/**
 * One eased scroll of a pane at a time, and where a target the pane had to
 * scroll to comes to rest. The navigation strip glides the writing pane with
 * the same movement, so its jumps read like the split view's.
 */
import { RESTING } from "./tops";

/** One eased scroll. */
export const GLIDE_TIME = 220;
/** A target inside the middle 80% of the pane is already near enough. */
export const COMFORT = 0.8;
/** A journey longer than this many screens first jumps to within one screen. */
const LONG_JOURNEY = 3;

/** The gestures that mean the writer is scrolling a pane, in the order they are listened to. */
export const SCROLL_GESTURES = ["wheel", "touchstart", "pointerdown", "keydown"] as const;

function reducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

function limitOf(scroller: HTMLElement): number {
  return Math.max(0, scroller.scrollHeight - scroller.clientHeight);
}

/**
 * The scroll top that puts a target (its top and bottom in window
 * coordinates) at the resting line, a third down the pane; null when it is
 * comfortably on screen already.
 */
export function resting(scroller: HTMLElement, top: number, bottom: number): number | null {
  const box = scroller.getBoundingClientRect();
  const margin = (box.height * (1 - COMFORT)) / 2;
  if (top >= box.top + margin && bottom <= box.bottom - margin) return null;
  return scroller.scrollTop + (top - box.top) - box.height * RESTING;
}

/** Whether a target is wholly off the pane. */
export function unseen(scroller: HTMLElement, top: number, bottom: number): boolean {
  const box = scroller.getBoundingClientRect();
  return bottom <= box.top || top >= box.bottom;
}

/**
 * Eased scrolling: a new glide cancels the old; the destination is clamped to
 * what the pane can scroll and, given as a function, read again every frame
 * (a picture arriving above the place moves it). Any scrolling gesture on the
 * scroller cancels it: the writer wins.
 */
export class Glide {
  private frame = 0;
  private scroller: HTMLElement | null = null;
  private readonly stop = () => this.cancel();

  get running(): boolean {
    return this.frame !== 0;
  }

  to(scroller: HTMLElement, target: number | (() => number)): void {
    this.cancel();
    const read = () => Math.min(Math.max(typeof target === "function" ? target() : target, 0), limitOf(scroller));
    let destination = read();
    if (Math.abs(destination - scroller.scrollTop) < 1) return;
    if (reducedMotion()) {
      scroller.scrollTop = destination;
      return;
    }
    const screen = Math.max(1, scroller.clientHeight);
    if (Math.abs(destination - scroller.scrollTop) > LONG_JOURNEY * screen) {
      scroller.scrollTop = destination - Math.sign(destination - scroller.scrollTop) * screen;
    }
    const from = scroller.scrollTop;
    const start = performance.now();
    this.scroller = scroller;
    for (const gesture of SCROLL_GESTURES) scroller.addEventListener(gesture, this.stop, { passive: true });
    const step = () => {
      const p = Math.min(1, (performance.now() - start) / GLIDE_TIME);
      destination = read();
      scroller.scrollTop = from + (destination - from) * (1 - (1 - p) ** 3);
      if (p < 1) this.frame = requestAnimationFrame(step);
      else this.finish();
    };
    this.frame = requestAnimationFrame(step);
  }

  cancel(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.finish();
  }

  private finish(): void {
    this.frame = 0;
    const scroller = this.scroller;
    this.scroller = null;
    if (scroller) for (const gesture of SCROLL_GESTURES) scroller.removeEventListener(gesture, this.stop);
  }
}
