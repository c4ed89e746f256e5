import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { NOTICE_TTL } from "../components/notices";
import { t } from "../i18n/translate";
import { request, revealLabel } from "../services/bridge";
import { copyPublishImage } from "./publish";
import { closeStrip, markCopied, PausableTimer, stripText, usePublishStrip } from "./strip";
import { STRIP_OBSTACLES, stripPlace } from "./stripPlace";
import { LeftToRight, PART } from "../components/LeftToRight";
import "./publish.css";

export interface PublishStripProps {
  /** Shows a failure (a picture copy, the reveal) as an error notice. */
  report: (error: unknown) => void;
}

/**
 * The strip at the window's foot after a copy, save or write: what happened, the
 * folder button for what was written, and one button per picture still to be pasted
 * by hand. Without pictures or files it goes after the notices' lifetime, which does
 * not run while the pointer or the focus is on it or the window is hidden.
 */
export function PublishStrip({ report }: PublishStripProps) {
  const strip = usePublishStrip();
  const element = useRef<HTMLDivElement>(null);
  const lasting = !!strip && (strip.images.length > 0 || !!strip.saved);
  const seq = strip?.seq ?? 0;

  useEffect(() => {
    if (!seq || lasting) return;
    const timer = new PausableTimer(NOTICE_TTL, closeStrip);
    const root = element.current;
    if (root?.matches(":hover")) timer.hold("pointer");
    if (root?.contains(document.activeElement)) timer.hold("focus");
    if (document.hidden) timer.hold("hidden");
    const visibility = () => (document.hidden ? timer.hold("hidden") : timer.release("hidden"));
    const enter = () => timer.hold("pointer");
    const leave = () => timer.release("pointer");
    const focusIn = () => timer.hold("focus");
    const focusOut = (event: FocusEvent) => {
      if (!root?.contains(event.relatedTarget as Node | null)) timer.release("focus");
    };
    document.addEventListener("visibilitychange", visibility);
    root?.addEventListener("pointerenter", enter);
    root?.addEventListener("pointerleave", leave);
    root?.addEventListener("focusin", focusIn);
    root?.addEventListener("focusout", focusOut);
    return () => {
      timer.stop();
      document.removeEventListener("visibilitychange", visibility);
      root?.removeEventListener("pointerenter", enter);
      root?.removeEventListener("pointerleave", leave);
      root?.removeEventListener("focusin", focusIn);
      root?.removeEventListener("focusout", focusOut);
    };
  }, [seq, lasting]);

  const place = useStripPlace(element, seq);

  if (!strip) return null;
  // Worded at every drawing, so a change of the interface's language reaches the strip too.
  const message = strip.words?.message ?? strip.message;
  // A path in the message reads left to right whatever the interface's direction.
  const path = message !== undefined && typeof message !== "string" && typeof message.values?.path === "string" ? message.values.path : null;
  const text = message !== undefined
    ? path !== null && typeof message !== "string" ? t(message.key, { ...message.values, path: PART }) : stripText(message)
    : strip.saved ? t("ui.publishSaved", { count: strip.saved.count }) : t("ui.publishCopied", { name: stripText(strip.words?.name ?? strip.name) });
  const saved = strip.saved;
  return (
    <div ref={element} className="publish-strip" role="status" data-seq={strip.seq} style={place ? { left: place.left, top: place.top, bottom: "auto", transform: "none" } : undefined}>
      <span className="publish-strip-text">{path !== null ? <LeftToRight sentence={text} part={path} /> : text}</span>
      {saved && (
        <>
          <span aria-hidden="true">·</span>
          <button type="button" className="publish-strip-reveal" onClick={() => void request({ type: "revealPath", path: saved.path }).catch(report)}>
            {t(revealLabel())}
          </button>
        </>
      )}
      {strip.images.length > 0 && (
        <>
          <span aria-hidden="true">·</span>
          <span>{t("ui.publishStripImages", { count: strip.images.length })}</span>
          {strip.images.map((image) => {
            const step = image.step!;
            const done = strip.done.includes(step);
            return (
              <button
                key={step}
                type="button"
                className="publish-strip-image"
                data-done={done ? "" : undefined}
                title={image.alt || image.src}
                aria-label={t("ui.publishCopyImage", { number: step })}
                onClick={() =>
                  void copyPublishImage(strip.id, image).then(
                    () => markCopied(step, strip.seq),
                    report,
                  )
                }
              >
                {step}
                {done && " ✓"}
              </button>
            );
          })}
        </>
      )}
      <button type="button" className="publish-strip-close" aria-label={t("ui.close")} title={t("ui.close")} onClick={closeStrip}>
        ×
      </button>
    </div>
  );
}

/**
 * The strip's place while it shows, kept clear of what floats near the window's foot
 * (`STRIP_OBSTACLES`): measured again, at most once a frame, when the page's elements
 * come and go, the window is resized or anything scrolls. None while nothing stands in
 * the way, when the style sheet's centred place holds.
 */
function useStripPlace(element: React.RefObject<HTMLDivElement | null>, seq: number): { left: number; top: number } | null {
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useLayoutEffect(() => {
    if (!seq) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const root = element.current;
      if (!root) return;
      const obstacles = [...document.querySelectorAll<HTMLElement>(STRIP_OBSTACLES)]
        .map((e) => e.getBoundingClientRect())
        .filter((r) => r.width > 0 && r.height > 0);
      if (!obstacles.length) return setPlace(null);
      const size = { width: root.offsetWidth, height: root.offsetHeight };
      const next = stripPlace(size, { width: window.innerWidth, height: window.innerHeight }, obstacles);
      setPlace((was) => (was && Math.abs(was.left - next.left) < 0.5 && Math.abs(was.top - next.top) < 0.5 ? was : next));
    };
    const request = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    const watcher = new MutationObserver(request);
    watcher.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", request);
    window.addEventListener("scroll", request, true);
    return () => {
      watcher.disconnect();
      window.removeEventListener("resize", request);
      window.removeEventListener("scroll", request, true);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [element, seq]);
  return seq ? place : null;
}
