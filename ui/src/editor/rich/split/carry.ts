/**
 * Carrying the place across a switch between the single views ("writing" to
 * "source" or back): the block on the reading line, at the same depth into
 * it, is on the reading line of the view switched to, and the caret is on
 * the same words. The workspace store reads `leaving` from the old view
 * while it is still on screen, sets the new mode, and starts `arriving`.
 */
import { TextSelection } from "@milkdown/kit/prose/state";
import type { DocumentSession } from "../../../session/documentSession";
import type { Side } from "./driver";
import { resting, SCROLL_GESTURES } from "./glide";
import { controllerOf, paneScroller, sourceCaretInWriting, sourceDocumentTops, sourceTops, writingCaretInSource, writingTops } from "./places";
import { followingTop, readingAt, RESTING, type Reading, type Scroll } from "./tops";

/** What a view being left was showing. */
export interface Carried {
  from: Side;
  /** From the writing view a `Reading`; from the source view the reading line's distance down the document, in pixels. */
  reading: Reading | number;
  scroll: Scroll;
  caretShown: boolean;
}

/** How often and how long a switch looks for the view switched to, and the one more look after it is placed. */
export const SWITCH_RETRY = 40;
export const SWITCH_WAIT = 3000;
export const SWITCH_SETTLE = 120;

function scrollOf(scroller: HTMLElement): Scroll {
  return { top: scroller.scrollTop, limit: Math.max(0, scroller.scrollHeight - scroller.clientHeight) };
}

function onScreen(scroller: HTMLElement, box: { top: number; bottom: number } | null): boolean {
  if (!box) return false;
  const pane = scroller.getBoundingClientRect();
  return box.bottom > pane.top && box.top < pane.bottom;
}

/** What the view `side` shows, measured while it is still on screen; null when there is nothing to carry. */
export function leaving(session: DocumentSession, side: Side): Carried | null {
  // The writing view may be left before the source view behind it is built: it needs none.
  const source = session.sourceView?.view;
  if (!source && side === "source") return null;
  const scroller = paneScroller(session, side);
  if (!scroller || scroller.clientHeight === 0) return null;
  const line = scroller.getBoundingClientRect().top + scroller.clientHeight * RESTING;
  try {
    if (source && side === "source") {
      const head = source.state.selection.main.head;
      return { from: side, reading: line - source.documentTop, scroll: scrollOf(scroller), caretShown: onScreen(scroller, source.coordsAtPos(head)) };
    }
    const writing = controllerOf(session);
    if (!writing) return null;
    const view = writing.controller.view;
    const count = Math.min(writing.blocks.length, view.state.doc.childCount);
    const reading = readingAt(writingTops(view, count), line);
    if (!reading) return null;
    return { from: side, reading, scroll: scrollOf(scroller), caretShown: onScreen(scroller, view.coordsAtPos(view.state.selection.head)) };
  } catch {
    return null;
  }
}

/**
 * Starts placing the view switched to: tried at once and then every
 * `SWITCH_RETRY` until it succeeds, for at most `SWITCH_WAIT`, and stopped by
 * any scrolling gesture or when the mode is no longer the one switched to.
 * Answers a function that stops it.
 */
export function arriving(session: DocumentSession, carried: Carried): () => void {
  const side: Side = carried.from === "source" ? "writing" : "source";
  const mode = session.mode;
  const started = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopped = false;
  let placed: { caret: number | null; reading: Reading | null } | null = null;

  const stop = () => {
    if (stopped) return;
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    for (const gesture of SCROLL_GESTURES) document.removeEventListener(gesture, gesture === "keydown" ? key : stop, true);
  };
  // A key stops the carry too, but the caret goes to its new place first, before the key reaches
  // the view: stopped before that, the key went where the caret stood before the switch.
  const key = () => {
    if (!placed && !stopped) {
      try {
        settle();
      } catch {
        // A view torn down meanwhile: nothing to place.
      }
    }
    stop();
  };
  for (const gesture of SCROLL_GESTURES) document.addEventListener(gesture, gesture === "keydown" ? key : stop, { capture: true, passive: true });

  // Once: the caret's new place is set, and the reading made one of blocks.
  const settle = (): boolean => {
    const writing = controllerOf(session);
    const source = session.sourceView?.view;
    const scroller = paneScroller(session, side);
    if (!writing || !source || !scroller || scroller.clientHeight === 0) return false;
    const { controller, blocks } = writing;
    const count = Math.min(blocks.length, controller.view.state.doc.childCount);
    if (!placed) {
      let caret: number | null;
      if (side === "source") {
        caret = writingCaretInSource(session, controller, blocks);
        if (caret !== null) source.dispatch({ selection: { anchor: caret } });
      } else {
        caret = sourceCaretInWriting(session, controller, source, blocks);
        if (caret !== null) {
          const view = controller.view;
          const selection = TextSelection.near(view.state.doc.resolve(caret));
          view.dispatch(view.state.tr.setSelection(selection).setMeta("addToHistory", false));
          caret = selection.head;
        }
      }
      const reading = typeof carried.reading === "number" ? readingAt(sourceDocumentTops(source, blocks, count), carried.reading) : carried.reading;
      placed = { caret, reading };
      // The writer switched to go on writing: from the mode buttons, or from nowhere, the keyboard goes to the text.
      const active = document.activeElement;
      if (!active || active === document.body || active.closest(".mode-switch")) {
        if (side === "source") source.focus();
        else controller.view.focus();
      }
    }
    place(side, scroller, count);
    return true;
  };

  const place = (target: Side, scroller: HTMLElement, count: number) => {
    const writing = controllerOf(session);
    const source = session.sourceView?.view;
    if (!writing || !source || !placed) return;
    if (carried.caretShown && placed.caret !== null) {
      const box = target === "source" ? source.coordsAtPos(placed.caret) : writing.controller.view.coordsAtPos(placed.caret);
      if (box) {
        const top = resting(scroller, box.top, box.bottom);
        if (top !== null) scroller.scrollTop = top;
        return;
      }
    }
    if (!placed.reading) return;
    const tops = target === "source" ? sourceTops(source, writing.blocks, count) : writingTops(writing.controller.view, count);
    const line = scroller.getBoundingClientRect().top + scroller.clientHeight * RESTING;
    scroller.scrollTop = followingTop(carried.scroll, scrollOf(scroller), line, tops, placed.reading);
  };

  const attempt = () => {
    timer = undefined;
    if (stopped) return;
    if (session.mode !== mode || Date.now() - started > SWITCH_WAIT) return stop();
    let done = false;
    try {
      done = settle();
    } catch {
      done = false;
    }
    if (!done) {
      timer = setTimeout(attempt, SWITCH_RETRY);
      return;
    }
    // One more look once the pane has laid itself out, without moving the caret or the focus.
    timer = setTimeout(() => {
      timer = undefined;
      if (!stopped && session.mode === mode) {
        try {
          settle();
        } catch {
          // A view torn down meanwhile: nothing to place.
        }
      }
      stop();
    }, SWITCH_SETTLE);
  };
  attempt();
  return stop;
}
