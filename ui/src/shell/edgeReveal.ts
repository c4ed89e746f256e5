/**
 * Edge reveal in immersive mode: the rail or the top bar comes back while the
 * pointer is at its edge and goes once it leaves, with delays so that a
 * pointer crossing the window never flashes the interface.
 */
import { useEffect, useRef, useState } from "react";

export const OPEN_DELAY = 150;
export const CLOSE_DELAY = 800;
/** How close to an edge the pointer must come. */
export const HOT_ZONE = 8;
/** How far from the rail's edge the pointer may roam before a summoned rail goes. */
export const SIDEBAR_KEEP = 300;
/** Slack below the bar. */
export const TOP_SLACK = 48;
const BAR_FALLBACK = 40;

export interface Revealed {
  sidebar: boolean;
  top: boolean;
}

type Panel = keyof Revealed;

/**
 * The timing rule of one panel: wanting its current state cancels a pending
 * change; wanting the other starts (or keeps) a timer for it.
 */
export class RevealTimers {
  private pending: Record<Panel, { state: boolean; timer: ReturnType<typeof setTimeout> } | null> = { sidebar: null, top: null };
  constructor(
    private state: Revealed,
    private readonly apply: (state: Revealed) => void,
  ) {}

  want(panel: Panel, shown: boolean): void {
    const pending = this.pending[panel];
    if (this.state[panel] === shown) {
      if (pending) clearTimeout(pending.timer);
      this.pending[panel] = null;
      return;
    }
    if (pending?.state === shown) return;
    if (pending) clearTimeout(pending.timer);
    this.pending[panel] = {
      state: shown,
      timer: setTimeout(
        () => {
          this.pending[panel] = null;
          this.set(panel, shown);
        },
        shown ? OPEN_DELAY : CLOSE_DELAY,
      ),
    };
  }

  /** Shows or hides at once. */
  set(panel: Panel, shown: boolean): void {
    const pending = this.pending[panel];
    if (pending) clearTimeout(pending.timer);
    this.pending[panel] = null;
    if (this.state[panel] === shown) return;
    this.state = { ...this.state, [panel]: shown };
    this.apply(this.state);
  }

  current(): Revealed {
    return this.state;
  }

  dispose(): void {
    for (const panel of ["sidebar", "top"] as const) {
      const pending = this.pending[panel];
      if (pending) clearTimeout(pending.timer);
      this.pending[panel] = null;
    }
  }
}

/** Whether the rail or the bar is wanted for a pointer position. */
export function wantedPanels(
  x: number,
  y: number,
  windowWidth: number,
  rtl: boolean,
  barHeight: number,
  shown: Revealed,
  held: Revealed,
): Revealed {
  const fromRail = rtl ? windowWidth - x : x;
  return {
    sidebar: shown.sidebar ? fromRail <= SIDEBAR_KEEP || held.sidebar : fromRail <= HOT_ZONE,
    top: shown.top ? y <= barHeight + TOP_SLACK || held.top : y <= HOT_ZONE,
  };
}

const EDITOR_TEXT = ".writing-container [contenteditable], .source-pane .cm-content, .source-pane textarea";

function heldPanels(target: Element | null): Revealed {
  const menuOpen = !!document.querySelector(".context-menu");
  const active = document.activeElement;
  const inputIn = (selector: string) => !!active?.closest(selector) && /^(INPUT|TEXTAREA|SELECT)$/.test(active.tagName);
  return {
    sidebar: !!target?.closest(".sidebar, .context-menu") || menuOpen || inputIn(".sidebar"),
    top:
      !!target?.closest(".topbar, .context-menu, .format-bar[data-variant=row]") ||
      menuOpen ||
      inputIn(".topbar") ||
      !!document.querySelector(".topbar [role=menu], .topbar [role=dialog], .tabs[data-dragging]"),
  };
}

/** Which panels the pointer has revealed while immersive mode is in effect. */
export function useEdgeReveal(enabled: boolean): Revealed {
  const [revealed, setRevealed] = useState<Revealed>({ sidebar: false, top: false });
  const timers = useRef<RevealTimers | null>(null);
  useEffect(() => {
    if (!enabled) {
      setRevealed({ sidebar: false, top: false });
      return;
    }
    const control = new RevealTimers({ sidebar: false, top: false }, setRevealed);
    timers.current = control;
    const onMove = (event: PointerEvent) => {
      const bar = document.querySelector(".topbar")?.getBoundingClientRect().height || BAR_FALLBACK;
      const rtl = document.documentElement.dir === "rtl";
      const target = event.target instanceof Element ? event.target : null;
      const wanted = wantedPanels(event.clientX, event.clientY, window.innerWidth, rtl, bar, control.current(), heldPanels(target));
      control.want("sidebar", wanted.sidebar);
      control.want("top", wanted.top);
    };
    const onFocus = (event: FocusEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (!target) return;
      const ring = target.matches(":focus-visible") || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName);
      if (target.closest(".topbar") && ring) control.set("top", true);
      if (target.closest(".sidebar") && target.matches(":focus-visible")) control.set("sidebar", true);
    };
    const onKey = () => {
      setTimeout(() => {
        if (document.activeElement?.closest(EDITOR_TEXT)) {
          control.set("sidebar", false);
          control.set("top", false);
        }
      }, 0);
    };
    window.addEventListener("pointermove", onMove, { passive: true });
    window.addEventListener("focusin", onFocus);
    window.addEventListener("keydown", onKey);
    return () => {
      control.dispose();
      timers.current = null;
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("focusin", onFocus);
      window.removeEventListener("keydown", onKey);
    };
  }, [enabled]);
  return enabled ? revealed : { sidebar: false, top: false };
}
