import { useRef, useState } from "react";
import { useDismiss } from "../components/dismiss";
import { documentLanguage } from "../i18n/document";
import { languageDigits } from "../typography/languages";
import { formatNumber, formatShare, formatTime } from "../i18n/format";
import { t, tCount } from "../i18n/translate";
import type { Settings } from "../services/settings";
import type { DocumentSession } from "../stores/workspace";
import { ZoomSelect } from "../components/ZoomSelect";
import { ThemeGrid } from "../themes/ThemeSettings";
import type { UserTheme } from "../themes/userThemes";
import { useSelectionCount } from "../stores/selectionCount";
import { formatAmount, installUpdate, updateShare, type UpdateState } from "../updates/updates";
import { request } from "../services/bridge";
import { usePointerInWindow } from "./pointerPresence";

export interface StatusBarProps {
  session: DocumentSession | null;
  settings: Settings;
  ready: boolean;
  onConfigure: (part: Partial<Settings>) => void;
  /** Opens the version history of the document in front. */
  onHistory?: () => void;
  /** The assistant's words in the document and their share of its words, when the AI settings show them. */
  ai?: { words: number; ratio: number } | null;
  /** The writer's own themes, offered after the built-in ones in the quick theme choice. */
  themes?: readonly UserTheme[];
  /** The window's update state, for the update entry. */
  update?: UpdateState;
  /** Immersive mode is in effect: the bar is a faint corner and its passing figures wait for the pointer. */
  immersive?: boolean;
}

/**
 * The update entry: the version on offer as a button that installs it, the share
 * downloaded, and the downloaded package (a button that shows it in its folder);
 * nothing otherwise. Unlike the banner it cannot be put aside.
 */
export function UpdateEntry({ update }: { update: UpdateState }) {
  if (update.phase === "available" && update.version) {
    const label = t("ui.updateTo", { version: update.version });
    return (
      <button type="button" className="update-entry" aria-label={label} title={label} onClick={() => void installUpdate()}>
        <span aria-hidden="true">↑ </span>
        <span dir="ltr">{update.version}</span>
      </button>
    );
  }
  if (update.phase === "downloading") {
    const share = updateShare(update.progress);
    return (
      <span className="update-entry" aria-live="polite" title={t("ui.updateDownloading", { amount: formatAmount(update.progress ?? { downloaded: 0 }) })}>
        ↑ {share === undefined ? "…" : formatNumber(share, { style: "percent", maximumFractionDigits: 0 })}
      </span>
    );
  }
  if (update.phase === "installing") {
    const path = update.path;
    if (!path) return <span className="update-entry" aria-live="polite">↑ …</span>;
    const label = t("ui.updateDownloaded", { version: update.version ?? "", path });
    return (
      <button type="button" className="update-entry" aria-live="polite" aria-label={label} title={label}
        onClick={() => void request({ type: "revealPath", path }).catch(() => undefined)}>
        ↑ …
      </button>
    );
  }
  return null;
}

/** The saved-state word, first rule that applies. */
export function savedState(session: DocumentSession | null): string {
  if (!session) return "ui.ready";
  if (session.error) return "ui.syncFailed";
  if (session.dirty) return "ui.unsavedChanges";
  return session.info.path ? "ui.saved" : "ui.draftKept";
}

/** Milliseconds as seconds with exactly one decimal, in ASCII digits. */
function seconds(ms: number): string {
  return formatNumber(Math.max(0, ms) / 1000, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

/** "ui.openTiming" once the document has finished opening in this window, else null. */
export function openTiming(opening: { start: number; parse: number; ready: number } | undefined): string | null {
  if (!opening || opening.ready === 0) return null;
  return t("ui.openTiming", { total: seconds(opening.ready - opening.start), parse: seconds(opening.parse) });
}

/** The status bar: saved state, read-only badge, the count and the details popover. */
export function StatusBar({ session, settings, ready, onConfigure, onHistory, themes, update, ai = null, immersive = false }: StatusBarProps) {
  const [open, setOpen] = useState(false);
  const pointerIn = usePointerInWindow();
  const [focusInside, setFocusInside] = useState(false);
  // In immersive mode the count (unless it describes a selection), the AI share and
  // the update entry show only while the pointer is over the window, or while the
  // keyboard is in the bar, so that what F6 reaches can be seen.
  const quiet = immersive && !pointerIn && !focusInside;
  const popover = useRef<HTMLDivElement>(null);
  const detailsButton = useRef<HTMLButtonElement>(null);
  // Closed while it held the keyboard (a theme card, the zoom list), the popover gives it back to its button.
  useDismiss(open, popover, () => {
    const held = !!popover.current?.contains(document.activeElement);
    setOpen(false);
    if (held) detailsButton.current?.focus();
  });
  const state = savedState(session);
  const info = session?.info;
  // Counts in the document's own figures where its language writes other digits than ASCII's.
  const digits = info ? languageDigits(documentLanguage(info)) : undefined;
  const selected = useSelectionCount(session?.key);
  // While text is selected the figures describe the selection, else the document.
  const figures = typeof selected === "object" && "words" in selected
    ? { words: selected.words, readingMinutes: selected.minutes, chars: selected.chars, lines: selected.lines }
    : info;
  const count = !info ? null
    : typeof selected === "object" && "rows" in selected
      ? t("ui.selectedCells", { count: selected.rows * selected.columns, rows: selected.rows, columns: selected.columns }, digits)
      : selected === "measuring"
        ? t("ui.selectedCount", { count: "…" })
        : typeof selected === "object"
          ? tCount("ui.selectedCount", "ui.selectedCountOne", selected.words, digits)
          : info.words !== undefined ? tCount("ui.wordCount", "ui.wordCountOne", info.words, digits) : null;
  const aiShare = ai?.ratio ? formatShare(ai.ratio, digits) : null;
  const timing = openTiming(session?.opening);
  const stateTitle = session?.info.path
    ? [t(state), session.savedAt ? formatTime(session.savedAt) : null, t("ui.historyTitle")].filter(Boolean).join(" · ")
    : undefined;
  return (
    <footer
      className="statusbar"
      aria-label={t("ui.statusBar")}
      onFocus={() => setFocusInside(true)}
      onBlur={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setFocusInside(false);
      }}
    >
      {session?.info.path && onHistory ? (
        <button type="button" className="saved-state" data-unsaved={session.dirty ? "" : undefined} title={stateTitle} onClick={onHistory}>
          <span className="saved-dot" aria-hidden="true" />
          <span className="saved-word">{t(state)}</span>
        </button>
      ) : (
        <span className="saved-state" data-unsaved={session?.dirty ? "" : undefined} title={stateTitle}>
          <span className="saved-dot" aria-hidden="true" />
          <span className="saved-word">{t(state)}</span>
        </span>
      )}
      {session?.readOnly && <span className="badge">{t("ui.readOnlyBadge")}</span>}
      {session?.longLines && <span className="long-lines" title={t("ui.longLines")}>{t("ui.longLines")}</span>}
      {count !== null && (selected !== 0 || !quiet) && <span className="word-count" data-selection={selected !== 0 ? "" : undefined}>{count}</span>}
      {aiShare && !quiet && <span className="ai-share">{t("ui.aiShare", { percent: aiShare })}</span>}
      {update && !quiet && <UpdateEntry update={update} />}
      <div className="details-anchor">
        <button
          ref={detailsButton}
          type="button"
          className="details-button"
          aria-label={t("ui.documentInfo")}
          title={t("ui.documentInfo")}
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          ⋯
        </button>
        {open && (
          <div ref={popover} className="details-popover" role="dialog" aria-label={t("ui.documentInfo")}>
            {info && (
              <ul className="details-facts">
                {figures?.words !== undefined && <li>{tCount("ui.wordCount", "ui.wordCountOne", figures.words, digits)}</li>}
                {!!figures?.readingMinutes && <li>{t("ui.readingTime", { count: figures.readingMinutes }, digits)}</li>}
                {figures?.chars !== undefined && <li>{t("ui.charCount", { count: figures.chars }, digits)}</li>}
                {figures?.lines !== undefined && <li>{t("ui.lineCount", { count: figures.lines }, digits)}</li>}
                {ai && aiShare && selected === 0 && <li>{t("ui.aiWords", { count: ai.words, percent: aiShare }, digits)}</li>}
                {info.encoding && (
                  <li dir="ltr">
                    {info.encoding.toUpperCase()} · {info.eol ?? "LF"}
                  </li>
                )}
                {info.bytes !== undefined && (
                  <li dir="ltr">
                    {formatNumber(info.bytes / 1024, { style: "unit", unit: "kilobyte", maximumFractionDigits: 1 })}
                  </li>
                )}
                {timing && <li className="open-timing">{timing}</li>}
              </ul>
            )}
            {themes && <ThemeGrid compact settings={settings} themes={themes} onChange={onConfigure} />}
            <ZoomSelect value={settings.displayZoom} disabled={!ready} onChange={(displayZoom) => onConfigure({ displayZoom })} />
            <label className="details-autosave">
              <input
                type="checkbox"
                checked={settings.autosave}
                disabled={!ready}
                onChange={(event) => onConfigure({ autosave: event.target.checked })}
              />
              {t("ui.autosave")}
            </label>
          </div>
        )}
      </div>
    </footer>
  );
}
