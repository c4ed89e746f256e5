import { useEffect, useRef } from "react";
import { NOTICE_TTL } from "../components/notices";
import { t } from "../i18n/translate";
import { request, revealLabel } from "../services/bridge";
import { copyPublishImage } from "./publish";
import { closeStrip, markCopied, PausableTimer, usePublishStrip } from "./strip";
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

  if (!strip) return null;
  const text = strip.message ?? (strip.saved ? t("ui.publishSaved", { count: strip.saved.count }) : t("ui.publishCopied", { name: strip.name }));
  const saved = strip.saved;
  return (
    <div ref={element} className="publish-strip" role="status" data-seq={strip.seq}>
      <span className="publish-strip-text">{text}</span>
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
