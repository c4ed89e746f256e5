/**
 * The navigation strip: a quiet column of marks down the trailing edge of the
 * writing pane, one for each heading, table, picture and code block that fits,
 * showing where the reader is and jumping on a click. It reads the document
 * 150 ms after the text last changed (never during a composition) and redraws
 * nothing when the units' shape is unchanged; it measures after each change of
 * size and of the interface's direction. The crest under the pointer is
 * written straight to the marks' elements once a frame, never through rendering.
 */
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { t } from "../../../i18n/translate";
import { chromeBottom } from "../../find/FindPanel";
import type { WritingHost } from "../host";
import { landOn } from "./jump";
import { collectUnits, crest, litRange, restLength, thin, visible, type Unit } from "./outline";

/** How long after the text last changed, or the pane changed size, the strip looks again. */
export const STRIP_DELAY = 150;
/** Free above and below the marks. */
const MARGIN = 48;
/** The room the strip needs beside the text. */
export const STRIP_ROOM = 40;
/** How far the strip stands in from the pane's trailing edge. */
const EDGE = 6;
const PITCH_MIN = 6;
const PITCH_MAX = 11;
/** Pixels of pane per mark of capacity. */
const PER_MARK = 6;
/** How many pitches the crest reaches, and how far it lengthens a mark at its peak. */
const CREST_REACH = 4;
const CREST_LENGTH = 8;
const REST_OPACITY = 0.34;
const LIT_OPACITY = 0.62;

export interface NavigationStripProps {
  controller: WritingHost;
  scroller: HTMLElement;
  immersive: boolean;
  chromeVisible: boolean;
}

interface Layout {
  kept: Unit[];
  pitch: number;
  top: number;
  /** The pane's trailing side, the interface's end: the right, or the left in a right-to-left window. */
  side: "left" | "right";
  /** How far the strip's outer edge stands from the window's edge on that side. */
  inset: number;
  drawn: boolean;
}

const fingerprint = (units: readonly Unit[]) => units.map((u) => `${u.kind}${u.level}\u0001${u.summary}\u0001${u.preview}`).join("\u0002");

function title(unit: Unit): string {
  if (unit.summary) return unit.summary;
  if (unit.kind === "table") return t("ui.table");
  if (unit.kind === "image") return t("ui.image");
  if (unit.kind === "code") return t("ui.codeBlock");
  return t("ui.untitledHeading");
}

export function NavigationStrip({ controller, scroller, immersive, chromeVisible }: NavigationStripProps) {
  const view = controller.view;
  const units = useRef<Unit[]>([]);
  const shapeRead = useRef(fingerprint([]));
  const [shape, setShape] = useState("");
  const [layout, setLayout] = useState<Layout>({ kept: [], pitch: PITCH_MIN, top: 0, side: "right", inset: 0, drawn: false });
  const [lit, setLit] = useState<{ first: number; last: number } | null>(null);
  const [card, setCard] = useState<number | null>(null);
  const shown = useRef(false);
  const strip = useRef<HTMLElement>(null);
  const hadFocus = useRef(false);
  const layoutRef = useRef(layout);
  layoutRef.current = layout;

  // Reading the document: 150 ms after its text last changed, never during a composition.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let version = -1;
    const read = () => {
      timer = undefined;
      if (controller.isComposing()) {
        timer = setTimeout(read, STRIP_DELAY);
        return;
      }
      const next = collectUnits(controller.view.state.doc);
      const print = fingerprint(next);
      // Unchanged in shape: only the positions move, in place.
      if (print === shapeRead.current) {
        units.current.forEach((unit, i) => (unit.pos = next[i]!.pos));
        return;
      }
      units.current = next;
      shapeRead.current = print;
      setShape(print);
    };
    const wake = () => {
      if (controller.docVersion === version) return;
      version = controller.docVersion;
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(read, STRIP_DELAY);
    };
    version = controller.docVersion;
    read();
    const stop = controller.subscribe(wake);
    return () => {
      stop();
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [controller]);

  const measure = useCallback(() => {
    const pane = scroller.getBoundingClientRect();
    const ceiling = Math.max(0, chromeBottom(!immersive || chromeVisible) - pane.top);
    const capacity = Math.max(0, Math.floor((pane.height - ceiling - 2 * MARGIN) / PER_MARK));
    const editor = (controller.view.dom as HTMLElement).getBoundingClientRect().width;
    const fits = (scroller.clientWidth - editor) / 2 >= STRIP_ROOM;
    shown.current = visible(shown.current, { paneHeight: scroller.clientHeight, contentHeight: scroller.scrollHeight, units: units.current.length });
    const kept = thin(units.current, capacity);
    const pitch = kept.length > 0 ? Math.min(PITCH_MAX, Math.max(PITCH_MIN, Math.floor((capacity * PER_MARK) / kept.length))) : PITCH_MIN;
    // The strip is fixed to the window, so its edge is counted from the window's side of
    // the pane's trailing edge: in a right-to-left window that is the pane's left, which a
    // rail on the right moves away from the window's edge.
    const rtl = getComputedStyle(scroller).direction === "rtl";
    setLayout({
      kept,
      pitch,
      top: pane.top + ceiling + MARGIN,
      side: rtl ? "left" : "right",
      inset: rtl ? pane.left + EDGE : window.innerWidth - pane.right + EDGE,
      drawn: shown.current && fits && kept.length > 0,
    });
  }, [controller, scroller, immersive, chromeVisible]);

  // Measuring: at once when the units change, and 150 ms after a change of size.
  useLayoutEffect(() => measure(), [measure, shape]);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const later = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(measure, STRIP_DELAY);
    };
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
    observer?.observe(scroller);
    observer?.observe(controller.view.dom as HTMLElement);
    // A switch of the interface's direction moves the pane's trailing edge without resizing it.
    const direction = new MutationObserver(later);
    direction.observe(document.documentElement, { attributes: true, attributeFilter: ["dir"] });
    window.addEventListener("resize", later);
    return () => {
      observer?.disconnect();
      direction.disconnect();
      window.removeEventListener("resize", later);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [measure, scroller, controller]);

  // The marks in view, at most once a frame.
  useEffect(() => {
    if (!layout.drawn) return;
    let frame = 0;
    const topOf = (index: number): number | null => {
      const unit = layoutRef.current.kept[index];
      if (!unit) return null;
      const dom = controller.view.nodeDOM(unit.pos);
      if (dom instanceof HTMLElement) return dom.getBoundingClientRect().top;
      try {
        return controller.view.coordsAtPos(unit.pos + 1).top;
      } catch {
        return null;
      }
    };
    const update = () => {
      frame = 0;
      const pane = scroller.getBoundingClientRect();
      const range = litRange(layoutRef.current.kept.length, topOf, pane.top, pane.bottom);
      setLit((previous) => (previous?.first === range?.first && previous?.last === range?.last ? previous : range));
    };
    const onScroll = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    update();
    scroller.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [layout, scroller, controller]);

  // The crest, written straight to the marks.
  const crestFrame = useRef(0);
  const paint = (centre: number | null) => {
    if (crestFrame.current) cancelAnimationFrame(crestFrame.current);
    crestFrame.current = requestAnimationFrame(() => {
      crestFrame.current = 0;
      const marks = strip.current?.querySelectorAll<HTMLElement>(".strip-mark");
      if (!marks) return;
      const { pitch, kept } = layoutRef.current;
      marks.forEach((mark, i) => {
        const unit = kept[i];
        if (!unit) return;
        const lift = centre === null ? 0 : crest((i + 0.5) * pitch - centre, CREST_REACH * pitch);
        const resting = mark.dataset.lit !== undefined ? LIT_OPACITY : REST_OPACITY;
        const line = mark.firstElementChild as HTMLElement | null;
        if (!line) return;
        line.style.width = `${restLength(unit) + lift * CREST_LENGTH}px`;
        line.style.opacity = String(resting + (1 - resting) * lift);
      });
    });
  };
  useEffect(() => () => {
    if (crestFrame.current) cancelAnimationFrame(crestFrame.current);
  }, []);

  if (!layout.drawn) return null;
  const { kept, pitch } = layout;
  const nearest = (clientY: number) => Math.max(0, Math.min(kept.length - 1, Math.floor((clientY - layout.top) / pitch)));
  const cardUnit = card !== null ? kept[card] : undefined;
  return (
    <nav
      ref={strip}
      className="navigation-strip"
      aria-label={t("ui.navigationStrip")}
      style={{ top: layout.top, [layout.side]: layout.inset, height: kept.length * pitch }}
      onMouseMove={(event) => {
        const index = nearest(event.clientY);
        setCard(index);
        paint(event.clientY - layout.top);
      }}
      onMouseLeave={() => {
        setCard(null);
        paint(null);
      }}
    >
      {kept.map((unit, i) => {
        const inView = lit !== null && i >= lit.first && i <= lit.last;
        return (
          <button
            key={`${i}-${unit.pos}`}
            type="button"
            className="strip-mark"
            style={{ height: pitch }}
            aria-label={title(unit)}
            aria-current={lit !== null && i === lit.first ? "location" : undefined}
            data-kind={unit.kind}
            data-level={unit.kind === "heading" ? unit.level : undefined}
            data-lit={inView ? "" : undefined}
            onMouseDown={(event) => {
              hadFocus.current = controller.view.hasFocus();
              // A reader looking for a section is not asking for the keyboard.
              event.preventDefault();
            }}
            onFocus={() => {
              setCard(i);
              paint((i + 0.5) * pitch);
            }}
            onBlur={() => setCard(null)}
            onClick={() => {
              const caret = hadFocus.current;
              hadFocus.current = false;
              landOn(view, units.current.find((u) => u === unit)?.pos ?? unit.pos, { caret, flash: true });
            }}
          >
            <span className="strip-line" style={{ width: restLength(unit), opacity: inView ? LIT_OPACITY : REST_OPACITY }} />
          </button>
        );
      })}
      {cardUnit && (
        <div className="strip-card" role="presentation" style={{ top: Math.max(0, Math.min((card! + 0.5) * pitch, kept.length * pitch)) }}>
          <div className="strip-card-title">{title(cardUnit)}</div>
          {cardUnit.preview && <div className={cardUnit.kind === "code" ? "strip-card-preview strip-card-code" : "strip-card-preview"}>{cardUnit.preview}</div>}
        </div>
      )}
    </nav>
  );
}
