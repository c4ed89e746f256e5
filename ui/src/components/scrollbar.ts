/**
 * The application's own thin scrollbar, drawn over a scroll region's
 * trailing edge the same way on every system. It shows while the region
 * scrolls or the pointer nears its edge and fades a moment after.
 */
import { useEffect, type RefObject } from "react";

/** The lane a bar is drawn in. */
export const GUTTER = 10;
/** The shortest a thumb may be. */
export const MIN_THUMB = 24;
/** How close to the trailing or bottom edge the pointer must come to call a bar up. */
export const REACH = 24;
/** How long a bar stays after the last thing that called it up. */
export const LINGER = 1500;
/** Share of the visible length one press on the track scrolls. */
export const PAGE = 0.875;
export const REPEAT_DELAY = 300;
export const REPEAT_EVERY = 60;

export interface Thumb {
  offset: number;
  length: number;
}

/** The thumb for these figures, or null when there is nothing to scroll or no track. */
export function thumbFor(content: number, visible: number, offset: number, track: number, minimum = MIN_THUMB): Thumb | null {
  const range = content - visible;
  if (range < 1 || track <= 0) return null;
  const length = Math.min(track, Math.max(minimum, (track * visible) / content));
  const clamped = Math.min(range, Math.max(0, offset));
  return { offset: ((track - length) * clamped) / range, length };
}

type Axis = "y" | "x";

interface Bar {
  track: HTMLDivElement;
  thumb: HTMLDivElement;
  drawn: Thumb | null;
}

/** Bars attached to one scroll region until `destroy()`. */
export class OverlayScrollbar {
  private readonly bars: Record<Axis, Bar>;
  private visible = false;
  private onTrack = false;
  private drag: { axis: Axis; from: number; start: number; ratio: number } | null = null;
  private paging: { axis: Axis; at: number; direction: -1 | 1; timer: ReturnType<typeof setTimeout> | null } | null = null;
  private frame = 0;
  private linger: ReturnType<typeof setTimeout> | null = null;
  private pointer: { x: number; y: number } | null = null;
  private watcher: ResizeObserver | null = null;
  private readonly cleanups: (() => void)[] = [];

  constructor(
    private readonly region: HTMLElement,
    private readonly host: () => HTMLElement | null = () => region.parentElement,
  ) {
    region.dataset.overlayScrollbar = "";
    this.bars = { y: this.makeBar("y"), x: this.makeBar("x") };
    this.listen(region, "scroll", () => this.onScroll(), { passive: true });
    this.listen(region, "pointermove", (e) => this.notePointer(e as PointerEvent), { passive: true });
  }

  private listen(target: EventTarget, type: string, handler: (e: Event) => void, options?: AddEventListenerOptions) {
    target.addEventListener(type, handler, options);
    this.cleanups.push(() => target.removeEventListener(type, handler, options));
  }

  private makeBar(axis: Axis): Bar {
    const track = document.createElement("div");
    track.className = `overlay-track overlay-track-${axis}`;
    track.setAttribute("aria-hidden", "true");
    track.hidden = true;
    const thumb = document.createElement("div");
    thumb.className = "overlay-thumb";
    track.append(thumb);
    this.listen(track, "mousedown", (e) => e.preventDefault());
    this.listen(track, "pointerenter", () => {
      this.onTrack = true;
    });
    this.listen(track, "pointerleave", () => {
      this.onTrack = false;
      this.restartLinger();
    });
    this.listen(track, "pointerdown", (e) => this.press(axis, e as PointerEvent));
    this.listen(track, "pointermove", (e) => this.move(axis, e as PointerEvent));
    this.listen(track, "pointerup", () => this.release(axis));
    this.listen(track, "pointercancel", () => this.release(axis));
    return { track, thumb, drawn: null };
  }

  private rtl(): boolean {
    return getComputedStyle(this.region).direction === "rtl";
  }

  private figures(axis: Axis) {
    const r = this.region;
    if (axis === "y") return { content: r.scrollHeight, visible: r.clientHeight, offset: r.scrollTop };
    const range = r.scrollWidth - r.clientWidth;
    const offset = this.rtl() && r.scrollLeft <= 0 ? range + r.scrollLeft : r.scrollLeft;
    return { content: r.scrollWidth, visible: r.clientWidth, offset };
  }

  private scrollsOn(axis: Axis): boolean {
    const style = getComputedStyle(this.region);
    const overflow = axis === "y" ? style.overflowY : style.overflowX;
    const { content, visible } = this.figures(axis);
    return (overflow === "auto" || overflow === "scroll") && content - visible >= 1;
  }

  private scrollTo(axis: Axis, offset: number) {
    if (axis === "y") this.region.scrollTop = offset;
    else {
      const range = this.region.scrollWidth - this.region.clientWidth;
      this.region.scrollLeft = this.rtl() ? offset - range : offset;
    }
  }

  private onScroll() {
    this.show();
    this.request();
    this.restartLinger();
  }

  private notePointer(event: PointerEvent) {
    this.pointer = { x: event.clientX, y: event.clientY };
    this.request();
  }

  private request() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.onFrame();
    });
  }

  private onFrame() {
    if (this.pointer) {
      const box = this.region.getBoundingClientRect();
      const nearBottom = box.bottom - this.pointer.y < REACH;
      const nearRight = box.right - this.pointer.x < REACH;
      const nearLeft = this.pointer.x - box.left < REACH;
      const nearTrailing = this.rtl() ? nearLeft : nearRight;
      const near = nearBottom || nearLeft || nearRight;
      this.pointer = null;
      if (!this.visible && ((nearTrailing && this.scrollsOn("y")) || (nearBottom && this.scrollsOn("x")))) this.show();
      if (near && this.visible) this.restartLinger();
    }
    if (this.visible) this.layout();
  }

  private show() {
    if (this.visible) return;
    this.visible = true;
    for (const bar of Object.values(this.bars)) bar.track.dataset.visible = "";
  }

  private hide() {
    this.visible = false;
    for (const bar of Object.values(this.bars)) delete bar.track.dataset.visible;
  }

  private restartLinger() {
    if (this.linger) clearTimeout(this.linger);
    this.linger = setTimeout(() => {
      this.linger = null;
      if (this.onTrack || this.drag || this.paging) return;
      this.hide();
    }, LINGER);
  }

  private layout() {
    if (!this.watcher && typeof ResizeObserver === "function") {
      this.watcher = new ResizeObserver(() => this.visible && this.request());
      this.watcher.observe(this.region);
    }
    const both = this.scrollsOn("y") && this.scrollsOn("x");
    const host = this.host();
    const rtl = this.rtl();
    const left = this.region.offsetLeft + this.region.clientLeft;
    const top = this.region.offsetTop + this.region.clientTop;
    for (const axis of ["y", "x"] as const) {
      const bar = this.bars[axis];
      if (!this.scrollsOn(axis) || !host) {
        bar.track.hidden = true;
        bar.drawn = null;
        continue;
      }
      if (bar.track.parentElement !== host) host.append(bar.track);
      bar.track.hidden = false;
      const { content, visible, offset } = this.figures(axis);
      const s = bar.track.style;
      if (axis === "y") {
        const length = this.region.clientHeight - (both ? GUTTER : 0);
        s.top = `${top}px`;
        s.left = `${rtl ? left : left + this.region.clientWidth - GUTTER}px`;
        s.width = `${GUTTER}px`;
        s.height = `${length}px`;
        bar.drawn = thumbFor(content, visible, offset, length);
        bar.thumb.style.transform = `translateY(${bar.drawn?.offset ?? 0}px)`;
        bar.thumb.style.height = `${bar.drawn?.length ?? 0}px`;
      } else {
        const length = this.region.clientWidth - (both ? GUTTER : 0);
        s.top = `${top + this.region.clientHeight - GUTTER}px`;
        s.left = `${left + (rtl && both ? GUTTER : 0)}px`;
        s.height = `${GUTTER}px`;
        s.width = `${length}px`;
        bar.drawn = thumbFor(content, visible, offset, length);
        bar.thumb.style.transform = `translateX(${bar.drawn?.offset ?? 0}px)`;
        bar.thumb.style.width = `${bar.drawn?.length ?? 0}px`;
      }
    }
  }

  private along(axis: Axis, event: PointerEvent): number {
    const box = this.bars[axis].track.getBoundingClientRect();
    return axis === "y" ? event.clientY - box.top : event.clientX - box.left;
  }

  private trackLength(axis: Axis): number {
    const box = this.bars[axis].track.getBoundingClientRect();
    return axis === "y" ? box.height : box.width;
  }

  private press(axis: Axis, event: PointerEvent) {
    if (event.button !== 0) return;
    const bar = this.bars[axis];
    const drawn = bar.drawn;
    if (!drawn) return;
    bar.track.setPointerCapture?.(event.pointerId);
    const { content, visible, offset } = this.figures(axis);
    if (event.target === bar.thumb) {
      this.drag = {
        axis,
        from: axis === "y" ? event.clientY : event.clientX,
        start: offset,
        ratio: (content - visible) / Math.max(1, this.trackLength(axis) - drawn.length),
      };
      bar.track.dataset.dragging = "";
      return;
    }
    const at = this.along(axis, event);
    const direction = at < drawn.offset ? -1 : 1;
    this.paging = { axis, at, direction, timer: null };
    this.page(axis, direction);
    this.paging.timer = setTimeout(() => this.repeatPage(), REPEAT_DELAY);
  }

  private page(axis: Axis, direction: -1 | 1): boolean {
    const { visible, offset } = this.figures(axis);
    this.scrollTo(axis, offset + direction * visible * PAGE);
    return this.figures(axis).offset !== offset;
  }

  private repeatPage() {
    const paging = this.paging;
    if (!paging) return;
    const { content, visible, offset } = this.figures(paging.axis);
    const thumb = thumbFor(content, visible, offset, this.trackLength(paging.axis));
    const reached = !thumb || (paging.direction < 0 ? thumb.offset <= paging.at : thumb.offset + thumb.length >= paging.at);
    if (reached || !this.page(paging.axis, paging.direction)) {
      paging.timer = null;
      return;
    }
    paging.timer = setTimeout(() => this.repeatPage(), REPEAT_EVERY);
  }

  private move(axis: Axis, event: PointerEvent) {
    if (this.drag && this.drag.axis === axis) {
      const travel = (axis === "y" ? event.clientY : event.clientX) - this.drag.from;
      this.scrollTo(axis, this.drag.start + travel * this.drag.ratio);
    } else if (this.paging && this.paging.axis === axis) {
      this.paging.at = this.along(axis, event);
    }
  }

  private release(axis: Axis) {
    if (this.drag?.axis === axis) {
      this.drag = null;
      delete this.bars[axis].track.dataset.dragging;
    }
    if (this.paging?.axis === axis) {
      if (this.paging.timer) clearTimeout(this.paging.timer);
      this.paging = null;
    }
    this.restartLinger();
  }

  /** Removes the bars and every listener, timer and watcher. */
  destroy(): void {
    delete this.region.dataset.overlayScrollbar;
    for (const cleanup of this.cleanups) cleanup();
    for (const bar of Object.values(this.bars)) bar.track.remove();
    if (this.frame) cancelAnimationFrame(this.frame);
    if (this.linger) clearTimeout(this.linger);
    if (this.paging?.timer) clearTimeout(this.paging.timer);
    this.watcher?.disconnect();
  }
}

/** Gives the referenced element overlay bars while it is mounted. */
export function useOverlayScrollbar(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const bars = new OverlayScrollbar(element);
    return () => bars.destroy();
  }, [ref]);
}
