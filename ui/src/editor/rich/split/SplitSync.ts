/**
 * The split view's follower: keeps the source pane and the writing pane of
 * one document together. A click (or a caret that comes to rest) in one pane
 * shows the same place in the other, which glides there and marks it for a
 * second without moving that pane's caret or taking its focus; entering
 * split view brings the pane that was not being read to where the other one
 * is; and scrolling either pane by hand scrolls the other so that the same
 * block sits on both reading lines. Created by the document area when the
 * mode becomes "split", destroyed when it leaves.
 */
import type { ViewMode } from "../../../services/settings";
import type { DocumentSession } from "../../../session/documentSession";
import { Driver, type Side } from "./driver";
import { Glide, resting, SCROLL_GESTURES, unseen } from "./glide";
import { markSourceLine, markWritingBand, MARK_TIME } from "./mark";
import { controllerOf, paneScroller, paneTops, sourceCaretInWriting, writingCaretInSource } from "./places";
import { followingTop, readingAt, RESTING } from "./tops";

/** What started a follow. */
export type FollowCause = "click" | "caret" | "typing" | "entry";

/** The waits of a follow, by cause, and the window in which a caret move counts as typing. */
export const AFTER_CLICK = 40;
export const AFTER_CARET = 400;
export const AFTER_TYPING = 600;
export const TYPING_WINDOW = 900;
/** The wait for the commit that makes a stale block map current (one retry). */
export const AFTER_COMMIT = 320;
/** After a pointer gesture, selection changes are ignored this long. */
export const CLICK_HOLDS = 250;
/** The most the pointer may travel, on either axis, between the press and the release of a click. */
export const STILL = 4;
/** How often and how long entering split view looks for a pane still being built. */
export const ENTRY_RETRY = 80;
export const ENTRY_WAIT = 5000;
/** One more alignment after the last followed scroll. */
export const SETTLE = 120;

interface Box {
  top: number;
  bottom: number;
}

function other(side: Side): Side {
  return side === "source" ? "writing" : "source";
}

function scrollOf(scroller: HTMLElement) {
  return { top: scroller.scrollTop, limit: Math.max(0, scroller.scrollHeight - scroller.clientHeight) };
}

function readingLine(scroller: HTMLElement): number {
  return scroller.getBoundingClientRect().top + scroller.clientHeight * RESTING;
}

export class SplitSync {
  /** Whether a scroll by hand is followed; entering split view lines the panes up either way. */
  following: boolean;
  private readonly driver = new Driver();
  private readonly glides: Record<Side, Glide> = { source: new Glide(), writing: new Glide() };
  private press: { x: number; y: number; side: Side } | null = null;
  private gesture = false;
  private gestureEnded = -Infinity;
  private typedAt = -Infinity;
  private followTimer: ReturnType<typeof setTimeout> | undefined;
  private markTimer: ReturnType<typeof setTimeout> | undefined;
  private settleTimer: ReturnType<typeof setTimeout> | undefined;
  private entryTimer: ReturnType<typeof setInterval> | undefined;
  private frame = 0;
  private lastKey: string | null = null;
  private unmark: (() => void) | null = null;
  private destroyed = false;
  private readonly listeners: [EventTarget, string, EventListener, AddEventListenerOptions | boolean][] = [];

  constructor(readonly session: DocumentSession, options: { following: boolean }) {
    this.following = options.following;
    const on = (target: EventTarget, type: string, listener: (event: never) => void, options: AddEventListenerOptions | boolean = false) => {
      target.addEventListener(type, listener as EventListener, options);
      this.listeners.push([target, type, listener as EventListener, options]);
    };
    on(document, "pointerdown", (event: PointerEvent) => this.onPress(event));
    on(document, "mouseup", (event: MouseEvent) => this.onRelease(event));
    on(document, "input", (event: Event) => this.onInput(event), true);
    on(document, "selectionchange", () => this.onSelection());
    for (const gesture of SCROLL_GESTURES) on(document, gesture, (event: Event) => this.onGesture(event), { capture: true, passive: true });
    on(document, "pointerup", () => this.driver.release(), true);
    on(document, "scroll", (event: Event) => this.onScroll(event), true);
  }

  // ---- where things are ----

  private sideOfText(target: EventTarget | null): Side | null {
    if (!(target instanceof Node)) return null;
    if (this.session.sourceView?.view.contentDOM.contains(target)) return "source";
    const writing = controllerOf(this.session)?.controller ?? (this.session.projection as { view?: { dom: Node } } | null);
    if (writing?.view?.dom.contains(target)) return "writing";
    return null;
  }

  private sideOfPane(target: EventTarget | null): Side | null {
    if (!(target instanceof Node)) return null;
    const source = paneScroller(this.session, "source");
    const writing = paneScroller(this.session, "writing");
    const sourcePane = source?.closest(".source-pane") ?? source;
    const writingPane = writing?.closest(".writing-container") ?? writing;
    if (sourcePane?.contains(target)) return "source";
    if (writingPane?.contains(target)) return "writing";
    return null;
  }

  private focusInArea(): boolean {
    const area = paneScroller(this.session, "source")?.closest(".document-area");
    return !!area && !!document.activeElement && area.contains(document.activeElement);
  }

  // ---- showing a place ----

  private onPress(event: PointerEvent): void {
    const side = this.sideOfText(event.target);
    if (event.button === 0 && !event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey && side) {
      this.press = { x: event.clientX, y: event.clientY, side };
      this.gesture = true;
      this.cancelFollow();
      return;
    }
    this.press = null;
  }

  private onRelease(event: MouseEvent): void {
    const press = this.press;
    this.gesture = false;
    this.press = null;
    if (!press) return;
    this.gestureEnded = Date.now();
    const still = Math.abs(event.clientX - press.x) <= STILL && Math.abs(event.clientY - press.y) <= STILL;
    const plain = !event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey;
    // The release decides, not the click: the source editor may rebuild the pressed line before the button comes up.
    if (event.detail === 1 && plain && still && this.sideOfText(event.target) === press.side) this.schedule(press.side, "click", AFTER_CLICK);
  }

  private onInput(event: Event): void {
    if (this.sideOfText(event.target)) this.typedAt = Date.now();
  }

  private onSelection(): void {
    if (this.gesture || Date.now() - this.gestureEnded < CLICK_HOLDS || !this.focusInArea()) return;
    const side: Side = this.session.activeEditor === "writing" ? "writing" : "source";
    if (Date.now() - this.typedAt < TYPING_WINDOW) this.schedule(side, "typing", AFTER_TYPING);
    else this.schedule(side, "caret", AFTER_CARET);
  }

  private cancelFollow(): void {
    if (this.followTimer !== undefined) clearTimeout(this.followTimer);
    this.followTimer = undefined;
  }

  private schedule(side: Side, cause: FollowCause, wait: number): void {
    this.cancelFollow();
    this.followTimer = setTimeout(() => {
      this.followTimer = undefined;
      this.follow(side, cause, false);
    }, wait);
  }

  /** Shows the caret of `side` in the other pane; a stale map is waited for once. */
  follow(side: Side, cause: FollowCause, retried: boolean): boolean {
    if (this.destroyed) return false;
    const writing = controllerOf(this.session);
    const source = this.session.sourceView?.view;
    if (!writing || !source) {
      if (!retried) this.followTimer = setTimeout(() => this.follow(side, cause, true), AFTER_COMMIT);
      return false;
    }
    try {
      const { controller, blocks } = writing;
      const head = side === "writing" ? controller.view.state.selection.head : source.state.selection.main.head;
      const key = `${side}:${head}`;
      if (cause === "caret" || cause === "typing") {
        const seen = this.lastKey;
        this.lastKey = key;
        // The first caret ever seen is where the document opened or was restored: no movement.
        if (seen === null || seen === key) return false;
      } else this.lastKey = key;
      const target = other(side);
      const scroller = paneScroller(this.session, target);
      if (!scroller) return false;
      let box: () => Box;
      let mark: () => () => void;
      if (target === "source") {
        const offset = writingCaretInSource(this.session, controller, blocks);
        if (offset === null) return false;
        box = () => {
          const line = source.lineBlockAt(offset);
          return { top: source.documentTop + line.top, bottom: source.documentTop + line.bottom };
        };
        mark = () => {
          markSourceLine(source, offset);
          return () => markSourceLine(source, null);
        };
      } else {
        const pos = sourceCaretInWriting(this.session, controller, source, blocks);
        if (pos === null) return false;
        const view = controller.view;
        box = () => view.coordsAtPos(pos);
        mark = () => {
          const at = box();
          return markWritingBand(scroller, view.dom as HTMLElement, at.top, at.bottom);
        };
      }
      this.reveal(target, scroller, box, cause);
      if (cause === "click" || cause === "caret") this.mark(mark);
      return true;
    } catch {
      // A place the other view does not have, or a view torn down mid-way: both panes stay.
      return false;
    }
  }

  private reveal(side: Side, scroller: HTMLElement, box: () => Box, cause: FollowCause): void {
    const now = box();
    if (cause === "typing" && !unseen(scroller, now.top, now.bottom)) return;
    if (resting(scroller, now.top, now.bottom) === null) return;
    this.glides[side].to(scroller, () => {
      const at = box();
      const pane = scroller.getBoundingClientRect();
      return scroller.scrollTop + (at.top - pane.top) - pane.height * RESTING;
    });
  }

  private mark(make: () => () => void): void {
    this.clearMark();
    this.unmark = make();
    this.markTimer = setTimeout(() => this.clearMark(), MARK_TIME);
  }

  private clearMark(): void {
    if (this.markTimer !== undefined) clearTimeout(this.markTimer);
    this.markTimer = undefined;
    const unmark = this.unmark;
    this.unmark = null;
    unmark?.();
  }

  // ---- entering split view ----

  /** Lines the panes up after the mode became "split"; `before` is the mode shown before, or null. */
  enter(before: ViewMode | null): void {
    this.stopEntry();
    const started = Date.now();
    const attempt = () => {
      if (this.destroyed || Date.now() - started > ENTRY_WAIT) return this.stopEntry();
      if (this.tryEntry(before)) this.stopEntry();
    };
    this.entryTimer = setInterval(attempt, ENTRY_RETRY);
    attempt();
  }

  private stopEntry(): void {
    if (this.entryTimer !== undefined) clearInterval(this.entryTimer);
    this.entryTimer = undefined;
  }

  private tryEntry(before: ViewMode | null): boolean {
    const writing = controllerOf(this.session);
    const source = this.session.sourceView?.view;
    const sourceScroller = paneScroller(this.session, "source");
    const writingScroller = paneScroller(this.session, "writing");
    if (!writing || !source || !sourceScroller?.clientHeight || !writingScroller?.clientHeight) return false;
    const active = document.activeElement;
    const focused = active ? this.sideOfText(active) : null;
    const leader: Side = focused ?? (before === "writing" ? "writing" : "source");
    const scroller = leader === "source" ? sourceScroller : writingScroller;
    let caret: Box;
    try {
      caret = leader === "source" ? source.coordsAtPos(source.state.selection.main.head) ?? { top: -1, bottom: -1 } : writing.controller.view.coordsAtPos(writing.controller.view.state.selection.head);
    } catch {
      caret = { top: -1, bottom: -1 };
    }
    const box = scroller.getBoundingClientRect();
    if (caret.bottom > box.top && caret.top < box.bottom) {
      this.follow(leader, "entry", true);
      return true;
    }
    this.track(leader, true);
    return true;
  }

  // ---- scroll following ----

  private onGesture(event: Event): void {
    const side = this.sideOfPane(event.target);
    if (!side) return;
    this.stopEntry();
    if (event.type === "pointerdown") {
      // A press on the text is a click, not a scroll; elsewhere in the pane (the scroll bar) it holds the pane.
      if (this.sideOfText(event.target)) return;
      this.driver.hand(side, true);
      return;
    }
    this.driver.hand(side);
  }

  private onScroll(event: Event): void {
    const target = event.target;
    const side: Side | null =
      target === paneScroller(this.session, "source") ? "source" : target === paneScroller(this.session, "writing") ? "writing" : null;
    if (!side || !this.driver.scrolled(side) || !this.following) return;
    if (this.frame === 0) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        const driving = this.driver.side;
        if (driving) this.track(driving, false);
      });
    }
    if (this.settleTimer !== undefined) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => {
      this.settleTimer = undefined;
      // The source editor measures the lines it scrolls onto only once it is there.
      if (this.driver.side === side) this.track(side, false);
    }, SETTLE);
  }

  /** One alignment: the follower is scrolled so the block on the leader's reading line is on its own. */
  track(leader: Side, glide: boolean): void {
    const writing = controllerOf(this.session);
    const leadScroller = paneScroller(this.session, leader);
    const followScroller = paneScroller(this.session, other(leader));
    if (!writing || !leadScroller || !followScroller) return;
    const count = Math.min(writing.blocks.length, writing.controller.view.state.doc.childCount);
    const leadTops = paneTops(this.session, leader, count);
    const followTops = paneTops(this.session, other(leader), count);
    if (!leadTops || !followTops) return;
    const reading = readingAt(leadTops, readingLine(leadScroller));
    if (!reading) return;
    const top = followingTop(scrollOf(leadScroller), scrollOf(followScroller), readingLine(followScroller), followTops, reading);
    if (Math.abs(top - followScroller.scrollTop) < 1) return;
    const glider = this.glides[other(leader)];
    if (glide) glider.to(followScroller, top);
    else {
      glider.cancel();
      followScroller.scrollTop = top;
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    for (const [target, type, listener, options] of this.listeners) target.removeEventListener(type, listener, options);
    this.listeners.length = 0;
    this.cancelFollow();
    this.stopEntry();
    if (this.settleTimer !== undefined) clearTimeout(this.settleTimer);
    if (this.frame) cancelAnimationFrame(this.frame);
    this.glides.source.cancel();
    this.glides.writing.cancel();
    this.clearMark();
  }
}
