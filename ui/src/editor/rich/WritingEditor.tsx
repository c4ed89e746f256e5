/**
 * The writing pane's editor: mounts the session's writing controller (built
 * once per session and kept by it) into the pane's scroller and reports,
 * on every wake-up of the controller, whether the view is available and, when
 * it refused the document, the notice and the line.
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { keyboardHolder } from "../../components/dismiss";
import type { DocumentSession } from "../../session/documentSession";
import { WritingController } from "./controller";
import type { Refusal } from "./projection";
import type { Settings } from "../../services/settings";
import { WritingChrome, type FormatSource } from "./WritingChrome";
import { INSERT_IMAGES, type InsertImagesDetail } from "../../screenshot/service";
import { insertImageParagraphs } from "./images/insert";
import { installTypewriter } from "../typewriter";
import { afterPaint } from "../afterPaint";
import "./writing.css";
import "./bars/bars.css";

export interface WritingEditorProps {
  session: DocumentSession;
  readOnly: boolean;
  /** The document's language tag. */
  lang: string;
  /** Typewriter scrolling: the line being written rests at one height in the pane. */
  typewriter?: boolean;
  /** Hyphenation, Thai word breaks and inverted emphasis marks. */
  look?: {
    hyphenate: boolean; thaiSegmentation: boolean; invertedMarks: boolean; tableAutoWidth?: boolean;
    focusParagraph?: boolean; focusUnit?: "paragraph" | "sentence"; navigationStrip?: boolean;
  };
  /** Why the view is unavailable ("" while it is), on which line when it names one, and the refusal's reason and detail. */
  onAvailability(reason: string, line: number | null, refusal: Refusal | null): void;
  onError(error: unknown): void;
  /** Immersive mode, and in it whether the shell's bars are summoned. */
  immersive?: boolean;
  chromeVisible?: boolean;
  /** When a selection brings the floating bar. */
  selectionToolbar?: Settings["selectionToolbar"];
  /** Told the view's format commands as a getter, or null when they go. */
  onFormatSource?(source: FormatSource | null): void;
  /** A link to a document beside this one was followed. */
  onOpenDocument?(path: string, anchor?: string): void;
}

// One creation per session at a time: every mount of the same session shares it.
const creating = new WeakMap<DocumentSession, Promise<WritingController>>();

/** A view built for a session whose text is still on its way, and where it reports (the mount that takes it, once one does). */
interface Prepared {
  made: Promise<WritingController>;
  reporter: { report(error: unknown): void };
}
const prepared = new WeakMap<DocumentSession, Prepared>();

/**
 * Builds the writing view of `session` while its text is still on its way,
 * for the mount that follows once it is in. Nothing when a view is built or
 * being built for it already.
 */
export function prepareWriting(session: DocumentSession): void {
  if (session.projection || creating.has(session) || prepared.has(session)) return;
  const reporter = { report: (error: unknown) => console.warn(`The writing view: ${String(error)}`) };
  const made = WritingController.prepare(session, (error) => reporter.report(error));
  // A failure here is the mount's to report: it builds the view again.
  made.catch(() => prepared.delete(session));
  prepared.set(session, { made, reporter });
}

/** Lets go of a view built ahead for `session` that no mount took (its pane went before the text was in). */
export function dropPrepared(session: DocumentSession): void {
  const held = prepared.get(session);
  if (!held) return;
  prepared.delete(session);
  held.made.then((controller) => controller.destroy(), () => undefined);
}

function controllerFor(session: DocumentSession, report: (error: unknown) => void): Promise<WritingController> {
  if (session.projection instanceof WritingController) return Promise.resolve(session.projection);
  let made = creating.get(session);
  if (!made) {
    const ahead = prepared.get(session);
    prepared.delete(session);
    if (ahead) ahead.reporter.report = report;
    const opened = ahead
      ? ahead.made.then((controller) => controller.open(), () => WritingController.create(session, report))
      : WritingController.create(session, report);
    made = opened.then((controller) => {
      creating.delete(session);
      if (!session.closed) session.projection = controller;
      return controller;
    });
    creating.set(session, made);
  }
  return made;
}

export function WritingEditor({
  session, readOnly, lang, typewriter = false, look, onAvailability, onError, immersive = false, chromeVisible = false, selectionToolbar = "auto",
  onFormatSource, onOpenDocument,
}: WritingEditorProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollerElement, setScrollerElement] = useState<HTMLDivElement | null>(null);
  const holdScroller = useCallback((element: HTMLDivElement | null) => {
    scroller.current = element;
    setScrollerElement(element);
  }, []);
  const latest = useRef({ onAvailability, onError });
  latest.current = { onAvailability, onError };
  const [controller, setController] = useState<WritingController | null>(null);

  useEffect(() => {
    let live = true;
    let stop = () => {};
    controllerFor(session, (error) => latest.current.onError(error)).then(
      (made) => {
        if (!live) return;
        const host = scroller.current;
        if (host && made.root.parentElement !== host) host.append(made.root);
        made.scrollTo(session.location.writingScroll);
        let last: string | null = null;
        const report = () => {
          const line = made.refusal?.line ?? null;
          const key = `${made.reason}\n${line}`;
          if (key === last) return;
          last = key;
          latest.current.onAvailability(made.reason, line, made.refusal);
        };
        stop = made.subscribe(report);
        report();
        setController(made);
        // On screen now, or refused and leaving the source view on screen: either way opening is over.
        session.opened();
        // The source view stands in while this view is made and then steps out of sight:
        // a caret it held, lost with it to the page body, comes here.
        if (made.reason === "" && !session.claimFocus() && !keyboardHolder()) made.focus();
      },
      (error) => live && latest.current.onError(error),
    );
    return () => {
      live = false;
      stop();
    };
  }, [session]);

  // The bars around the text (and what they listen to) come on the frame after the
  // text's first: the first screen is the text, and the bars' render and measuring
  // would hold that frame back.
  const [chromeFor, setChromeFor] = useState<WritingController | null>(null);
  useEffect(() => {
    if (!controller || typeof requestAnimationFrame !== "function") {
      setChromeFor(controller);
      return;
    }
    return afterPaint(() => setChromeFor(controller));
  }, [controller]);

  useEffect(() => controller?.setReadOnly(readOnly), [controller, readOnly]);
  useEffect(() => {
    if (!controller || !look) return;
    controller.setHyphenate(look.hyphenate);
    controller.setThaiSegmentation(look.thaiSegmentation);
    controller.setInvertedMarks(look.invertedMarks);
  }, [controller, look?.hyphenate, look?.thaiSegmentation, look?.invertedMarks]);
  useEffect(() => controller?.setTableAutoWidth(look?.tableAutoWidth ?? true), [controller, look?.tableAutoWidth]);
  useEffect(() => controller?.setFocus(look?.focusParagraph ? (look.focusUnit ?? "paragraph") : null), [controller, look?.focusParagraph, look?.focusUnit]);
  // Typewriter scrolling answers the writer's keys in the pane's own scroller.
  useEffect(() => (typewriter && scrollerElement ? installTypewriter(scrollerElement) : undefined), [typewriter, scrollerElement]);
  // The editor's `lang` and figures follow the document's language.
  useEffect(() => controller?.relabel(), [controller, lang]);

  // Pictures sent to this tab (a screenshot): at the caret, each in a paragraph of its
  // own, after any composition has ended; nothing once the view is gone.
  useEffect(() => {
    if (!controller) return;
    let live = true;
    const onInsert = (event: Event) => {
      const detail = (event as CustomEvent<InsertImagesDetail>).detail;
      if (!detail || detail.key !== session.key || !Array.isArray(detail.assets)) return;
      const insert = () => {
        if (live && !controller.view.isDestroyed) insertImageParagraphs(controller.view, detail.assets);
      };
      if (!controller.isComposing()) return insert();
      controller.view.dom.addEventListener("compositionend", () => setTimeout(insert, 0), { once: true });
    };
    window.addEventListener(INSERT_IMAGES, onInsert);
    return () => {
      live = false;
      window.removeEventListener(INSERT_IMAGES, onInsert);
    };
  }, [controller, session]);

  return (
    <WritingChrome
      controller={chromeFor === controller ? controller : null}
      scroller={scrollerElement}
      readOnly={readOnly}
      immersive={immersive}
      chromeVisible={chromeVisible}
      selectionToolbar={selectionToolbar}
      onFormatSource={onFormatSource}
      onOpenDocument={onOpenDocument}
      navigationStrip={look?.navigationStrip ?? true}
    >
      <div
        ref={holdScroller}
        className="writing-scroll"
        data-read-only={readOnly ? "" : undefined}
        data-typewriter={typewriter ? "" : undefined}
        data-focus-paragraph={look?.focusParagraph ? "" : undefined}
        onScroll={(event) => {
          session.location.writingScroll = event.currentTarget.scrollTop;
        }}
      />
    </WritingChrome>
  );
}
