/**
 * The find-and-replace box of an open document: floats at the top corner of
 * the pane it searches, marks every match, steps through them with Enter and
 * Shift+Enter and replaces one or all. Its state and work live in
 * `FindModel`; this draws it, places it and gives the pane room above its
 * first line while it floats there.
 */
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { documentLanguage } from "../../i18n/document";
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";
import { composing } from "../../services/keyboard";
import { visibleFirst } from "../../components/visibleName";
import { onMac } from "../../services/bridge";
import { GAP, MARGIN } from "./geometry";
import { FindModel, type FindDocument, type SearchTarget, type StatusPart } from "./findModel";
import "./find.css";

/** A request of the shell's `find` command; a new object at every press. */
export interface FindRequest {
  replace: boolean;
}

export interface FindPanelProps {
  doc: FindDocument;
  target: SearchTarget;
  request: FindRequest;
  immersive: boolean;
  /** In immersive mode: whether the bars are summoned. */
  barsSummoned: boolean;
  onClose(): void;
}

/** How far the shell's bars cover the top of the window: the top bar and a visible, non-compact format bar. */
export function chromeBottom(shown: boolean): number {
  if (!shown) return 0;
  let height = 0;
  for (const bar of document.querySelectorAll<HTMLElement>(".topbar, .format-bar:not([hidden]):not([data-compact])")) {
    height += bar.getBoundingClientRect().height;
  }
  return height;
}

/** A status part as text, with the details of an engine error apart. */
function statusText(part: StatusPart): { text: string; details: string | null } {
  if ("key" in part) return { text: t(part.key, part.values), details: null };
  const error = part.error as { code?: string; message?: { details?: unknown } } | null;
  const details = error?.code === "Localized" && error.message?.details != null ? errorMessage(error.message.details) : null;
  if (details === null) return { text: errorMessage(part.error), details: null };
  const { details: _dropped, ...sentence } = error!.message as Record<string, unknown>;
  return { text: errorMessage({ ...error, message: sentence }), details };
}

/** The scroller of a pane, and how much top padding its content has of its own. */
function paneScroller(pane: HTMLElement): { scroller: HTMLElement; padding: number } | null {
  const source = pane.querySelector<HTMLElement>(".cm-scroller");
  if (source) {
    const content = source.querySelector<HTMLElement>(".cm-content");
    const room = parseFloat(pane.style.getPropertyValue("--find-room")) || 0;
    const padding = content ? parseFloat(getComputedStyle(content).paddingTop) - room : 0;
    return { scroller: source, padding: Number.isFinite(padding) ? padding : 0 };
  }
  const writing = pane.querySelector<HTMLElement>(".writing-scroll");
  if (!writing) return null;
  const content = writing.querySelector<HTMLElement>(".writing-editor");
  const padding = content ? parseFloat(getComputedStyle(content).paddingTop) : 0;
  return { scroller: writing, padding: Number.isFinite(padding) ? padding : 0 };
}

/** Sets the room the box needs above the pane's first line, scrolling so the text on screen stays put. */
export function makeRoom(pane: HTMLElement, restingBottom: number | null): void {
  const found = paneScroller(pane);
  const before = parseFloat(pane.style.getPropertyValue("--find-room")) || 0;
  let room = 0;
  if (found && restingBottom !== null) {
    const top = found.scroller.getBoundingClientRect().top;
    room = Math.max(0, Math.ceil(restingBottom - top - found.padding));
  }
  if (room === before) return;
  if (room === 0) pane.style.removeProperty("--find-room");
  else pane.style.setProperty("--find-room", `${room}px`);
  if (found) found.scroller.scrollTop += room - before;
}

export function FindPanel({ doc, target, request, immersive, barsSummoned, onClose }: FindPanelProps) {
  const box = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const bars = useRef({ immersive, barsSummoned });
  bars.current = { immersive, barsSummoned };
  const [model, setModel] = useState<FindModel | null>(null);
  const [top, setTop] = useState(GAP);

  useEffect(() => {
    const covered = () => {
      const bottom = box.current?.getBoundingClientRect().bottom ?? 0;
      const { immersive: on, barsSummoned: summoned } = bars.current;
      return Math.max(bottom, chromeBottom(!on || summoned));
    };
    const made = new FindModel(doc, target, () => documentLanguage(doc.info), covered);
    const stop = made.listen(redraw);
    setModel(made);
    return () => {
      stop();
      made.dispose();
    };
  }, [doc, target]);

  // Every request seeds the pattern and gives the field the keyboard.
  useEffect(() => {
    if (!model) return;
    model.open(request.replace);
    field.current?.focus();
    field.current?.select();
  }, [model, request]);

  // Placing: below the top of the pane (and the summoned bars in immersive mode), with room made above the text.
  useLayoutEffect(() => {
    const form = box.current;
    const pane = form?.parentElement;
    if (!form || !pane) return;
    const place = () => {
      const paneTop = pane.getBoundingClientRect().top;
      const scroller = paneScroller(pane)?.scroller;
      const resting = Math.max(paneTop, scroller?.getBoundingClientRect().top ?? paneTop);
      const pushed = immersive && barsSummoned ? Math.max(resting, chromeBottom(true)) : resting;
      setTop(pushed - paneTop + GAP);
      makeRoom(pane, resting + GAP + form.getBoundingClientRect().height + MARGIN);
    };
    place();
    const watch = typeof ResizeObserver === "function" ? new ResizeObserver(place) : null;
    watch?.observe(form);
    watch?.observe(pane);
    return () => {
      watch?.disconnect();
      makeRoom(pane, null);
    };
  }, [immersive, barsSummoned, model?.replaceShown]);

  if (!model) return null;
  const readOnly = doc.readOnly;
  const replaceRow = model.replaceShown && !readOnly;
  const empty = model.pattern === "";
  const close = () => {
    target.focus();
    onClose();
  };
  const position = model.busy ? (
    <span className="find-position" title={t("ui.finding")}>…</span>
  ) : model.shown ? (
    <span className="find-position">{t("ui.matchPosition", { current: model.selected + 1, total: model.matches.length })}</span>
  ) : (
    <span className="find-position" />
  );
  const option = (name: "caseSensitive" | "wholeWord" | "regex", text: string, label: string) => (
    <button
      type="button"
      className="find-option"
      aria-pressed={model.options[name]}
      aria-label={visibleFirst(text, t(label))}
      title={t(label)}
      // A press keeps the keyboard in the field: Enter there steps through the new matches,
      // where on the button it turned the option off again.
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => void model.toggle(name)}
    >
      {text}
    </button>
  );
  const status = model.status.map(statusText);

  return (
    <form
      ref={box}
      className="find-panel"
      aria-label={t("ui.findPanel")}
      aria-busy={model.busy ? true : undefined}
      style={{ top }}
      data-keeps-caret=""
      onSubmit={(event) => event.preventDefault()}
      onKeyDown={(event) => {
        if (event.key === "Escape" && !composing(event.nativeEvent)) {
          event.preventDefault();
          close();
        }
      }}
    >
      <div className="find-row">
        <button
          type="button"
          className="find-toggle"
          aria-label={t("ui.toggleReplace")}
          title={t("ui.toggleReplace")}
          aria-expanded={replaceRow}
          disabled={readOnly}
          onClick={() => model.toggleReplace()}
        >
          ▸
        </button>
        <div className="find-field">
          <input
            ref={field}
            type="text"
            aria-label={t("ui.find")}
            placeholder={t("ui.find")}
            value={model.pattern}
            spellCheck={false}
            onChange={(event) => model.setPattern(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || composing(event.nativeEvent)) return;
              event.preventDefault();
              void model.next(event.shiftKey ? -1 : 1);
            }}
          />
          {option("caseSensitive", "Aa", "ui.matchCase")}
          {option("wholeWord", "ab", "ui.findWholeWord")}
          {option("regex", ".*", "ui.regex")}
        </div>
        {position}
        <button type="button" className="find-step" aria-label={t("ui.previousMatch")} title={t("ui.previousMatch")} disabled={empty} onClick={() => void model.next(-1)}>
          ↑
        </button>
        <button type="button" className="find-step" aria-label={t("ui.nextMatch")} title={t("ui.nextMatch")} disabled={empty} onClick={() => void model.next(1)}>
          ↓
        </button>
        <button type="button" className="find-close" aria-label={t("ui.closeFind")} title={t("ui.closeFind")} onClick={close}>
          ×
        </button>
      </div>
      {replaceRow && (
        <div className="find-row">
          <input
            type="text"
            className="find-replacement"
            aria-label={t("ui.replace")}
            placeholder={t("ui.replace")}
            value={model.replacement}
            spellCheck={false}
            onChange={(event) => model.setReplacement(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || composing(event.nativeEvent)) return;
              event.preventDefault();
              const all = onMac() ? event.metaKey : event.ctrlKey;
              void (all ? model.replaceAll() : model.replaceOne());
            }}
          />
          <button type="button" disabled={model.busy || empty} onClick={() => void model.replaceOne()}>
            {t("ui.replace")}
          </button>
          <button type="button" disabled={model.busy || empty} onClick={() => void model.replaceAll()}>
            {t("ui.replaceAll")}
          </button>
        </div>
      )}
      {/* The one live region of the panel: the match on show is said here as it is shown above. */}
      <div className="find-status" role="status" data-shown={status.length > 0 ? "" : undefined}>
        {status.map((part, i) => (
          <span key={i}>
            {part.text}
            {part.details !== null && (
              <span className="find-details" dir="ltr">
                {part.details}
              </span>
            )}
          </span>
        ))}
        {model.shown && !model.busy && (
          <span className="visually-hidden">{t("ui.matchSpoken", { current: model.selected + 1, total: model.matches.length })}</span>
        )}
      </div>
    </form>
  );
}
