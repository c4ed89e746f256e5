/**
 * Display zoom: one ladder of steps shared by the commands, the select, a
 * pinch and Ctrl with the wheel. Gestures gather travel and step once per
 * 40 units so a pinch never races to an end.
 */
import { useEffect, useRef } from "react";
import { ZOOM_STEPS } from "../components/ZoomSelect";

/** The ladder, kept with the select that shows it. */
export { ZOOM_STEPS };
/** Travel per step: wheel pixels, or a pinch's scale change × 100. */
export const STEP = 40;
/** How far a pinch must move from its start before it counts. */
export const DEAD_ZONE = 0.08;
/** After the macOS command key goes down, zoom input is ignored this long. */
export const MODIFIER_QUIET_MS = 400;
export const LINE_PIXELS = 16;
export const PAGE_PIXELS = 400;

/** The next step beyond `current` in `direction`, or `current` past either end. */
export function nextZoom(current: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((s) => s > current) ?? current;
  return [...ZOOM_STEPS].reverse().find((s) => s < current) ?? current;
}

/** Where an input happened and what is open, for deciding whether it may zoom. */
export interface ZoomContext {
  overDocument: boolean;
  blocked: boolean;
  msSinceModifier: number;
}

function quiet(context: ZoomContext): boolean {
  return !context.overDocument || context.blocked || context.msSinceModifier < MODIFIER_QUIET_MS;
}

/** The key whose press silences zoom input for a moment: the command key on macOS. */
export function quietKey(platform: string): string | null {
  return platform === "mac" ? "Meta" : null;
}

/** The travel a Ctrl+wheel event adds (upwards zooms in), or null when it is not zoom. */
export function wheelTravel(ctrl: boolean, pixels: number, pinching: boolean, context: ZoomContext): number | null {
  if (!ctrl || pinching || quiet(context)) return null;
  return -pixels;
}

function beyond(scale: number): number {
  return Math.sign(scale - 1) * Math.max(0, Math.abs(scale - 1) - DEAD_ZONE);
}

/** The travel a pinch change adds, counted from the dead zone's edge, or null when it is not zoom. */
export function pinchTravel(previous: number, next: number, context: ZoomContext): number | null {
  if (quiet(context)) return null;
  return (beyond(next) - beyond(previous)) * 100;
}

/** Gathers travel; travel against the gathered sign starts afresh. */
export class ZoomGatherer {
  private gathered = 0;
  /** Adds travel and answers the step it completes (+1, −1) or 0. */
  add(travel: number): 1 | -1 | 0 {
    if (travel === 0) return 0;
    if (Math.sign(travel) !== Math.sign(this.gathered)) this.gathered = 0;
    this.gathered += travel;
    if (Math.abs(this.gathered) < STEP) return 0;
    const step = this.gathered > 0 ? 1 : -1;
    this.gathered = 0;
    return step;
  }
  reset(): void {
    this.gathered = 0;
  }
}

function zoomContext(target: EventTarget | null, lastQuiet: number): ZoomContext {
  const element = target instanceof Element ? target : null;
  const open = [...document.querySelectorAll('[role="dialog"], [role="menu"], [role="alertdialog"]')].some(
    (el) => !el.closest(".modeless"),
  );
  return {
    overDocument: !!element?.closest(".document-area"),
    blocked: open,
    msSinceModifier: lastQuiet < 0 ? Infinity : performance.now() - lastQuiet,
  };
}

function wheelPixels(event: WheelEvent): number {
  if (event.deltaMode === 1) return event.deltaY * LINE_PIXELS;
  if (event.deltaMode === 2) return event.deltaY * PAGE_PIXELS;
  return event.deltaY;
}

interface GestureEvent extends UIEvent {
  scale: number;
}

/**
 * Installs the zoom gestures for the window's life; `step` is called with
 * +1 or −1 once per step. Ctrl with the wheel never scales the whole page.
 */
export function useZoomGestures(step: (direction: 1 | -1) => void, platform: string): void {
  const latest = useRef(step);
  latest.current = step;
  useEffect(() => {
    const gatherer = new ZoomGatherer();
    const key = quietKey(platform);
    let lastQuiet = -1;
    let pinching = false;
    let scale = 1;
    const apply = (travel: number | null) => {
      if (travel === null) return;
      const direction = gatherer.add(travel);
      if (direction) latest.current(direction);
    };
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      apply(wheelTravel(true, wheelPixels(event), pinching, zoomContext(event.target, lastQuiet)));
    };
    const onKey = (event: KeyboardEvent) => {
      if (key && event.key === key && !event.repeat) lastQuiet = performance.now();
    };
    const onGestureStart = (event: Event) => {
      event.preventDefault();
      pinching = true;
      scale = 1;
      gatherer.reset();
    };
    const onGestureChange = (event: Event) => {
      event.preventDefault();
      const next = (event as GestureEvent).scale;
      apply(pinchTravel(scale, next, zoomContext(event.target, lastQuiet)));
      scale = next;
    };
    const onGestureEnd = (event: Event) => {
      event.preventDefault();
      pinching = false;
    };
    window.addEventListener("wheel", onWheel, { passive: false });
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("gesturestart", onGestureStart);
    window.addEventListener("gesturechange", onGestureChange);
    window.addEventListener("gestureend", onGestureEnd);
    return () => {
      window.removeEventListener("wheel", onWheel);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("gesturestart", onGestureStart);
      window.removeEventListener("gesturechange", onGestureChange);
      window.removeEventListener("gestureend", onGestureEnd);
    };
  }, [platform]);
}
